/*
 * Helpers shared by the log tests. A per-process temporary folder is made during static
 * initialisation and TMPDIR is pointed at it. The capture helpers swap the log root's directions
 * for a single capture device whose formatter writes "path|tag|message"; RestoreStartupDirections
 * undoes that. Polling and whole-file reading are also provided.
 */
#include "TestSupport.h"

#include "ESS/ToWide.h"
#include "NyLogV2/DefaultCfg/NyLogDefaultCfg.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace NyLogV2Test {

namespace {

std::filesystem::path MakeProcessTempDir()
{
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "nylog-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        // Without the folder no test can run, so failure ends the process at once.
        std::abort();
    }
    ::setenv("TMPDIR", pattern.c_str(), 1);
    // A function-local static, because the atexit callback cannot capture and still needs the
    // path.
    static std::string s_dir;
    s_dir = pattern;
    // Removal errors at exit are swallowed through the error_code.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(s_dir, ec);
    });
    return pattern;
}

// Before any test (and before the log root makes its temporary file).
const std::filesystem::path g_tempDir = MakeProcessTempDir();

}  // namespace

const std::filesystem::path& TestTempDir()
{
    return g_tempDir;
}

std::filesystem::path MakeTempDir(const std::string& stem)
{
    // Every folder made here lies under g_tempDir, so it goes with the exit-time removal.
    std::string pattern = (g_tempDir / (stem + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

std::wstring PathTagFormatter::Format(const NyLogV2::LogRecord& r)
{
    return ESS::ToWide(r.m_path + "|" + r.m_tagName + "|") + r.m_message;
}

void CaptureDevice::Write(const std::wstring& text)
{
    m_texts.push_back(text);
    if (m_onWrite) {
        m_onWrite(text);
    }
}

std::shared_ptr<CaptureDevice> CaptureAll()
{
    auto device = std::make_shared<CaptureDevice>();
    // The lambda captures the device's shared pointer, so the new direction holds its own
    // reference.
    NyLogV2::LogRoot::Instance().ChangeDirections([device](NyLogV2::LogDirections& dirs) {
        dirs.Items().clear();
        dirs.Add({"capture", std::make_shared<PathTagFormatter>(), device});
    });
    // Cleared after installing, so texts written while the direction was being set up are not
    // kept.
    device->m_texts.clear();
    return device;
}

void RestoreStartupDirections()
{
    NyLogV2::LogRoot::Instance().ChangeDirections([](NyLogV2::LogDirections& dirs) { dirs.Items().clear(); });
    // Clears first, then reapplies the default configuration to the now empty set.
    NyLogV2::DefaultLogConfig(NyLogV2::LogRoot::Instance());
}

std::vector<std::wstring> Matching(const CaptureDevice& device, const std::wstring& part)
{
    std::vector<std::wstring> found;
    for (const std::wstring& text : device.m_texts) {
        if (text.find(part) != std::wstring::npos) {
            found.push_back(text);
        }
    }
    return found;
}

bool WaitForTrue(const std::function<bool()>& cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A condition already true returns true without checking the time; otherwise it is polled
    // every 5 ms until the deadline passes.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace NyLogV2Test
