#pragma once

#include "NyLogV2/IOutputDevice.h"

#include <memory>
#include <string>

namespace iCore {
class ThreadRunnerFunc;
}

namespace NyLogV2 {

class LogUdpOutput;

namespace detail {
// Returns once the output's thread has handled every text written before the call.
void DrainForTest(LogUdpOutput& output);
}  // namespace detail

// Sends each written text as UDP datagrams to "host:port" from its own message thread
// "log-udp-sock": UTF-8, cut into pieces of 512 bytes, every piece but the last followed by
// "[...]". Writers only post the text. The first socket error blocks the output for good and is
// logged once as "UDP device error '<message>'".
class LogUdpOutput final : public IOutputDevice {
public:
    class Body;

    explicit LogUdpOutput(const std::string& destination);
    ~LogUdpOutput() override;

    void Write(const std::wstring& text) override;
    // "<destination> enabled|disabled blocked|ok"
    std::wstring Describe() override;
    // Returns the previous value.
    bool SetEnabled(bool enabled);

private:
    friend void detail::DrainForTest(LogUdpOutput& output);

    Body* m_body = nullptr;
    std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
};

// The UdpOutputFactory the program hands to the log set-up: an output to destination, disabled
// unless enabled.
std::shared_ptr<IOutputDevice> CreateLogUdpOutput(const std::string& destination, bool enabled);

}  // namespace NyLogV2
