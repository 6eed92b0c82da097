#include "Platform/WinImpl/StackTraceWalker.h"

#include "Platform/Base/StackTrace.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Platform/WinImpl/StackWalkerEx.h"

namespace Platform {

namespace {

void Capture(StackAddresses& out)
{
    out = CaptureStackAddresses(nullptr);
}

void Describe(const StackAddresses& frames, std::string& out)
{
    const OsVersionReader version = GetOsVersion();
    if (version.m_osType == kOsWindows && version.m_major == 5) {
        out = "<Stack trace not available on current OS version!>";
        return;
    }
    out = FormatStack(frames, /*skipOwnFrames=*/true);
}

const StackTraceSource kWalker{&Capture, &Describe};

}  // namespace

void InstallStackTraceWalker()
{
    SetStackTraceSource(&kWalker);
}

}  // namespace Platform
