#include "PlatformMedia/PulseApi.h"

#include <memory>

#include "Platform/WinImpl/Win32/DllLoader.h"

namespace PlatformMediaImpl {

namespace {

std::unique_ptr<PulseApi> Bind()
{
    // Kept loaded for the process: streams and contexts may outlive any one user.
    static Win32::DllLoader library;
    if (!library.Load(L"libpulse.so.0", 0))
        return nullptr;
    auto api = std::make_unique<PulseApi>();
    bool complete = true;
#define VX_PULSE_BIND(name)                                                              \
    api->name = reinterpret_cast<decltype(&::name)>(library.GetEntry(#name));            \
    complete = complete && api->name != nullptr;
    VX_PULSE_ENTRIES(VX_PULSE_BIND)
#undef VX_PULSE_BIND
    return complete ? std::move(api) : nullptr;
}

}  // namespace

const PulseApi* PulseApi::Get()
{
    static const std::unique_ptr<PulseApi> api = Bind();
    return api.get();
}

}  // namespace PlatformMediaImpl
