// "VMwareTestProcExe" and "TestProcExeZombie": children started through the platform's process
// execution, held on a worker thread of their own.
#include <type_traits>
#include <vector>

#include <QString>

#include "NyLogV2/LogRoot.h"
#include "Platform/WinImpl/ProcExec.h"
#include "Platform/WinImpl/ThreadWait.h"
#include "Utils/ExeName.h"
#include "Utils/IVirtualDestroy.h"
#include "Utils/FileSystem.h"
#include "Utils/LexicalCast.h"
#include "VMware/Client/TestItems/Internal.h"
#include "VMware/Client/TestItems/TestItems.h"
#include "iCore/ThreadRunnerFunc.h"

namespace VMware::Client::TestItems {

namespace {

struct ChildProcParams {
    bool selfLaunch = false;
    bool childMode = false;
    std::wstring path;
};

struct NoParams {};

// Makes TObject on a "WorkerThread" of its own; the destruction waits until the object has stopped
// its thread.
template <class TObject, class TParams>
class X final : public Utils::IVirtualDestroy {
public:
    explicit X(const TParams& params) : m_runner(Profile(), [params](iCore::MsgThread&) { Make(params); }) {}

private:
    static iCore::ThreadRunnerFuncProfile Profile()
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.name = "WorkerThread";
        profile.selfEnding = 1;
        return profile;
    }

    static void Make(const TParams& params)
    {
        if constexpr (std::is_same_v<TParams, NoParams>)
            new TObject();  // owned by its thread
        else
            new TObject(params);
    }

    iCore::ThreadRunnerFunc m_runner;
};

class ChildProc final : public iCore::MsgObject {
public:
    explicit ChildProc(const ChildProcParams& params)
        : iCore::MsgObject(iCore::MsgObject::OwnedByThread), m_log(NyLogV2::LogRoot::RootLog(), "ChildProc")
    {
        if (params.childMode) {
            ExitThreadAfter(*this, L"Exit by stop flag", kHoldMs);
            return;
        }
        std::vector<std::wstring> args;
        if (params.selfLaunch)
            args = {L"/entry", L"VMwareTestProcExe", L"true"};
        const Platform::ExecProcessResult result = Platform::ExecProcess(params.path, args);
        if (!result.process) {
            m_log.Add(NyLogV2::TagInfo, "Couldn't launch child process");
            getMsgThread().Stop();
            return;
        }
        m_child = result.process;
        ExitThreadAfter(*this, L"Exit by timeout", kHoldMs);
    }

    static constexpr int kHoldMs = 20000;
    NyLogV2::Log m_log;

private:
    std::shared_ptr<Platform::IProcExec> m_child;
};

class ChildZmbProc final : public iCore::MsgObject {
public:
    ChildZmbProc() : iCore::MsgObject(iCore::MsgObject::OwnedByThread), m_log(NyLogV2::LogRoot::RootLog(), "ChildProc")
    {
        PostLambda([this] { RunDelayed([this] { getMsgThread().Stop(); }, 10000, false); });
    }

    NyLogV2::Log m_log;
};

class ParentZmbProc final : public iCore::MsgObject {
public:
    ParentZmbProc() : iCore::MsgObject(iCore::MsgObject::OwnedByThread), m_log(NyLogV2::LogRoot::RootLog(), "ParentProc")
    {
        const std::wstring path = Utils::ExeName::Instance().GetExeName();
        for (int i = 0; i < 2; ++i) {
            const Platform::ExecProcessResult result =
                Platform::ExecProcess(path, {L"/entry", L"TestProcExeZombie", L"true"});
            if (!result.process) {
                m_log.Add(NyLogV2::TagInfo, "Couldn't launch child process");
                getMsgThread().Stop();
                return;
            }
            m_children.push_back(result.process);
            Platform::Sleep(100);
        }
        // The ended children stay held by their handles until this object goes with its thread.
        PostLambda([this] { RunDelayed([this] { getMsgThread().Stop(); }, 15000, false); });
    }

    NyLogV2::Log m_log;

private:
    std::vector<std::shared_ptr<Platform::IProcExec>> m_children;
};

// The item's first parameter as a bool text, logged; false when absent or no bool text.
bool FirstArgIsTrue(const Utils::ArgStringList& params)
{
    if (params.empty())
        return false;
    NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo, "FirstArg: {}", params.front());
    return Utils::ParseBool(params.front()).value_or(false);
}

}  // namespace

int TestProcExeEntry(const Utils::ArgStringList& params)
{
    AppSetUp(AppUtils::KelbryAppMode::VdiModuleQuorrel);
    ChildProcParams child;
    child.childMode = FirstArgIsTrue(params);
    if (!params.empty() && !child.childMode)
        child.path = QString::fromLocal8Bit(params.front().c_str()).toStdWString();
    if (child.path.empty()) {
        child.selfLaunch = true;
        child.path = Utils::ExeName::Instance().GetExeName();
    }
    if (child.path.empty() || !Utils::IsRegularFile(child.path)) {
        NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo, L"Exit because path is incorrect: {}", child.path);
        return 0;
    }
    X<ChildProc, ChildProcParams>{child};
    return 0;
}

int TestProcExeZombieEntry(const Utils::ArgStringList& params)
{
    AppSetUp(AppUtils::KelbryAppMode::VdiModuleQuorrel);
    if (FirstArgIsTrue(params))
        X<ChildZmbProc, NoParams>{NoParams{}};
    else
        X<ParentZmbProc, NoParams>{NoParams{}};
    return 0;
}

}  // namespace VMware::Client::TestItems
