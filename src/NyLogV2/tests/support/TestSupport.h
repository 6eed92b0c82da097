#pragma once

#include "NyLogV2/IFormatter.h"
#include "NyLogV2/IOutputDevice.h"
#include "NyLogV2/LogRecord.h"
#include "NyLogV2/LogRoot.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NyLogV2Test {

// The test program's own temporary folder (TMPDIR points to it from static initialisation on),
// removed at exit.
const std::filesystem::path& TestTempDir();

// A fresh empty folder under TestTempDir().
std::filesystem::path MakeTempDir(const std::string& stem);

// "path|tag|message"
class PathTagFormatter final : public NyLogV2::IFormatter {
public:
    std::wstring Format(const NyLogV2::LogRecord& r) override;
    std::wstring Header() override { return m_header; }
    std::wstring Describe() override { return {}; }

    std::wstring m_header;
};

// Keeps every written text; onWrite runs after the text is kept.
class CaptureDevice final : public NyLogV2::IOutputDevice {
public:
    void Write(const std::wstring& text) override;
    std::wstring Describe() override { return {}; }

    std::vector<std::wstring> m_texts;
    std::function<void(const std::wstring&)> m_onWrite;
};

// Makes one capture direction "capture" the only direction of the root.
std::shared_ptr<CaptureDevice> CaptureAll();

// The log root's directions as a new process has them (a temporary file and the store that the
// set-up replays), so that a test run after others in one process starts the same way.
void RestoreStartupDirections();

// Texts of the capture that contain the part.
std::vector<std::wstring> Matching(const CaptureDevice& device, const std::wstring& part);

// ASCII text as wide text.
inline std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Polls cond every few milliseconds for at most timeoutMs; whether it came true.
bool WaitForTrue(const std::function<bool()>& cond, int timeoutMs = 20000);

// Reads a whole file.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace NyLogV2Test
