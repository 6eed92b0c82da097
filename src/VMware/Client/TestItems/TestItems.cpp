#include "VMware/Client/TestItems/TestItems.h"

#include <filesystem>
#include <vector>

#include <QMetaEnum>
#include <QProcess>
#include <QStandardPaths>

#include "KelbryAppSetup/AppLogConfig.h"
#include "KelbryAppSetup/AppSetup.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Udp/LogUdpOutput.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Platform/WinImpl/StartDetached.h"
#include "Utils/ExeName.h"
#include "Utils/LexicalCast.h"
#include "VMware/Client/TestItems/Internal.h"
#include "iCore/ThreadRunnerFunc.h"

namespace VMware::Client::TestItems {

void AppSetUp(AppUtils::KelbryAppMode mode)
{
    const std::filesystem::path programDir =
        std::filesystem::path(Utils::ExeName::Instance().GetExeName()).parent_path();
    KelbryAppSetup::AppSetupInstanceSet(
        KelbryAppSetup::AppSetupParams(L"config.ini", L"", L"", mode, KelbryAppSetup::VdiMode::VMware, programDir));
    // The logging stays set up for the rest of the process; its record is not needed.
    KelbryAppSetup::SetupLogFromAppConfig(&NyLogV2::CreateLogUdpOutput);
}

namespace {

// Starts the test launcher on its thread, logging what it prints.
class RunBody final : public iCore::MsgObject {
public:
    explicit RunBody(Utils::ArgStringList params)
        : iCore::MsgObject(iCore::MsgObject::OwnedByThread), m_log(NyLogV2::LogRoot::RootLog(), "RunBody")
    {
        std::filesystem::path launcher =
            Platform::GetOsVersion().m_osType == Platform::kOsWindows
                ? std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdWString()) /
                      "NyAppVdiModule/VMware/JsLauncher/launcher.exe"
                : std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::DataLocation).toStdWString()) /
                      "NyAppVdiModule/VMware/JsLauncher/launcher";
        bool detached = true;
        if (!params.empty()) {
            detached = LexicalCastImpl<bool>(params.front());
            params.pop_front();
        }
        if (!params.empty()) {
            launcher = QString::fromLocal8Bit(params.front().c_str()).toStdWString();
            params.pop_front();
        }
        StartTestProc(detached, launcher.wstring(), params);
    }

    void StartTestProc(bool detached, const std::wstring& program, const Utils::ArgStringList& arguments)
    {
        m_proc = std::make_shared<QProcess>();
        QProcess* proc = m_proc.get();
        QObject::connect(proc, &QProcess::readyReadStandardOutput, [this, proc] {
            m_log.Add(NyLogV2::TagInfo, "RES: {}", QString::fromUtf8(proc->readAllStandardOutput()).toStdString());
        });
        QObject::connect(proc, &QProcess::readyReadStandardError, [this, proc] {
            m_log.Add(NyLogV2::TagWarning, "ERR: {}", QString::fromUtf8(proc->readAllStandardError()).toStdString());
        });
        const QString exe = QString::fromStdWString(program);
        const QString dir = QString::fromStdWString(std::filesystem::path(program).parent_path().wstring());
        QStringList args;
        for (const std::string& a : arguments)
            args << QString::fromUtf8(a.c_str());
        m_log.Add(NyLogV2::TagInfo, "Start, detached '{}', exe '{}', dir '{}', args '{}'", detached ? "true" : "false",
                  exe.toStdString(), dir.toStdString(), args.join(' ').toStdString());
        bool started = false;
        qint64 pid = 0;
        if (detached) {
            std::vector<std::wstring> wideArgs;
            for (const QString& a : args)
                wideArgs.push_back(a.toStdWString());
            // Qt's detached start allocates between fork and exec; this one does not. A failure's
            // text is not logged: the item logs only the flag and the id.
            const Platform::DetachedStartResult result =
                Platform::StartDetached(program, wideArgs, dir.toStdWString());
            started = result.error.empty();
            pid = result.pid;
        } else {
            proc->setWorkingDirectory(dir);
            proc->start(exe, args, QIODevice::ReadWrite);
            if (proc->waitForFinished(30000))
                m_log.Add(NyLogV2::TagWarning, "StartTestProc, code: {}, {}, {}", proc->exitCode(),
                          QMetaEnum::fromType<QProcess::ExitStatus>().valueToKey(proc->exitStatus()),
                          QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(proc->error()));
        }
        m_log.Add(NyLogV2::TagWarning, "StartTestProc: {}, {}", started, static_cast<std::int64_t>(pid));
    }

private:
    NyLogV2::Log m_log;
    std::shared_ptr<QProcess> m_proc;
};

}  // namespace

int Entry(const Utils::ArgStringList& params)
{
    AppSetUp(AppUtils::KelbryAppMode::VdiModule);
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.name = "VMwareTestElfThread";
        iCore::ThreadRunnerFunc runner(profile, [params](iCore::MsgThread&) { new RunBody(params); });
    }
    NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo, "Finished VMwareTestElf");
    return 0;
}

}  // namespace VMware::Client::TestItems
