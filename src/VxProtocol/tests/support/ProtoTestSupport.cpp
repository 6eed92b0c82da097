/*
 * Log capture and start-up support for the protocol tests. A global gtest environment runs the
 * delayed-initialisation host once before the tests run. LogCapture swaps the root log's
 * directions for a single direction whose formatter writes "path|tag|message" and whose device
 * stores each record as a UTF-8 line under a mutex. Its destructor clears all directions again.
 * Lines copies the stored lines under the lock, and Matching and WaitFor search that copy.
 */
#include "ProtoTestSupport.h"

#include "ESS/ToWide.h"
#include "NyLogV2/IFormatter.h"
#include "NyLogV2/IOutputDevice.h"
#include "NyLogV2/LogRecord.h"
#include "NyLogV2/LogRoot.h"
#include "Utils/DelayInit.h"
#include "Utils/TextEncodings.h"

namespace ProtoTest {

namespace {

class PathTagFormatter final : public NyLogV2::IFormatter {
public:
    std::wstring Format(const NyLogV2::LogRecord& r) override
    {
        return ESS::ToWide(r.m_path + "|" + r.m_tagName + "|") + r.m_message;
    }
    std::wstring Header() override { return {}; }
    std::wstring Describe() override { return {}; }
};

// What the program's start-up does before any thread exists.
class StartUp : public ::testing::Environment {
public:
    void SetUp() override { Utils::DelayInitHost::Instance().DoInit(); }
};

// Registered during static initialisation, so it is in place before the tests start. gtest takes
// ownership of the environment object.
const auto* const g_startUp = ::testing::AddGlobalTestEnvironment(new StartUp);

}  // namespace

class LogCapture::Device final : public NyLogV2::IOutputDevice {
public:
    void Write(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Records may arrive from any thread, so each append happens under the lock.
        m_lines.push_back(Utils::UnicodeToUtf8(text));
    }
    std::wstring Describe() override { return {}; }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

LogCapture::LogCapture() : m_device(std::make_shared<Device>())
{
    // The lambda keeps its own shared_ptr, so the direction holds the device independently of this
    // object.
    auto device = m_device;
    NyLogV2::LogRoot::Instance().ChangeDirections([device](NyLogV2::LogDirections& dirs) {
        dirs.Items().clear();
        dirs.Add({"capture", std::make_shared<PathTagFormatter>(), device});
    });
}

LogCapture::~LogCapture()
{
    // All directions are cleared rather than restored, so nothing is logged after the capture
    // ends.
    NyLogV2::LogRoot::Instance().ChangeDirections([](NyLogV2::LogDirections& dirs) { dirs.Items().clear(); });
}

std::vector<std::string> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_device->m_mutex);
    // A copy is returned, so callers search it without holding the lock.
    return m_device->m_lines;
}

std::vector<std::string> LogCapture::Matching(const std::string& part) const
{
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

bool LogCapture::WaitFor(const std::string& part, int timeoutMs) const
{
    // Each poll calls Matching again and rescans every line captured so far.
    return WaitUntil([&] { return !Matching(part).empty(); }, timeoutMs);
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_device->m_mutex);
    m_device->m_lines.clear();
}

}  // namespace ProtoTest
