/*
 * Bridges the channel client transport to a local TCP server that a launched engine process
 * connects to, forwarding data both ways on a low-priority "Bridge" thread. ExecPluginBridge
 * starts that thread, which creates one Bridge owned by it. The Bridge creates the channel client
 * at once. When the client becomes Connected, it creates the server, launches the engine with the
 * server's port, and accepts only the engine's process. Any other client state tears down the
 * server and launcher. Any server state other than Connected makes the client disconnect, with a
 * restart while m_restartLimit lasts.
 */
#include "VdiCommon/PluginBridge/PluginBridgeEx.h"

#include <filesystem>
#include <vector>

#include <QCoreApplication>
#include <QStringList>

#include "AppUtils/AppConfig.h"
#include "CrashReporterTestUtils/CrashByConfigTimer.h"
#include "ESS/Assert.h"
#include "KelbryAppSetup/AppSetup.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Tracer.h"
#include "NyNet/HostAddr.h"
#include "NyNet/NetThread.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Platform/WinImpl/StartDetached.h"
#include "Utils/EnvNumber.h"
#include "Utils/ExeName.h"
#include "Utils/FileSystem.h"
#include "Utils/TextEncodings.h"
#include "VMware/Client/ChannelClientTransp.h"
#include "VoxmereControl/VxcTcpTransp.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadRunnerFunc.h"

namespace VdiCommon::PluginBridge {

namespace {

using VoxmereControl::TranspState;

// Tags which side an event came from.
enum class TrType { TcpServer = 0, TcpClient = 1 };

const char* Name(TrType t) { return t == TrType::TcpServer ? "TcpServer" : "TcpClient"; }

// A test knob, read only in debug mode (a production run never has the marker): the restart limit
// returns this many milliseconds after the first loss instead of kRestoreLimitMs.
int RestoreLimitMs()
{
    return Utils::DebugModeMarkerExists() ? Utils::PositiveEnvInt("VX_RESTORE_LIMIT_MS", kRestoreLimitMs)
                                          : kRestoreLimitMs;
}

class IVxcTranspEventsTagged : public Utils::IBasicInterface {
public:
    virtual void OnStateChanged(const TrType& side) = 0;
    virtual void OnRecvData(const TrType& side, const Utils::ByteArray& data) = 0;
};

// One side's events, tagged with the side.
class VxcTranspEventsDisp final : public VoxmereControl::IVxcTranspEvents {
public:
    // Forwards each event with its fixed side, so one Bridge can serve both transports.
    VxcTranspEventsDisp(TrType side, IVxcTranspEventsTagged& owner) : m_side(side), m_owner(owner) {}
    void OnStateChanged() override { m_owner.OnStateChanged(m_side); }
    void OnRecvData(const Utils::ByteArray& data) override { m_owner.OnRecvData(m_side, data); }

private:
    TrType m_side;
    IVxcTranspEventsTagged& m_owner;
};

class Bridge final : public iCore::MsgObject, public IVxcTranspEventsTagged {
public:
    explicit Bridge(const PluginBridgeProf& profile)
        : iCore::MsgObject(iCore::MsgObject::OwnedByThread), m_log(NyLogV2::LogRoot::RootLog(), "Bridge_to_prc"), m_profile(profile)
    {
        m_profile.AssertValid();
        // The crash test timer exists only when the app config was initialized.
        if (AppUtils::AppConfigInstanceInitialized())
            m_crashTimer = std::make_unique<CrashReporterTestUtils::CrashByConfigTimer>(
                getMsgThread(), AppUtils::AppConfigInstance().m_doCrashJSON.Value());
        m_log.Add(NyLogV2::TagInfo, "StartClient");
        m_clientDisp = std::make_unique<VxcTranspEventsDisp>(TrType::TcpClient, *this);
        // The client exists for the Bridge's whole life. The server exists only while the client
        // is connected.
        m_client = VMware::Client::CreateChannelClientTransp(getMsgThread(), m_log, *m_clientDisp);
    }

    ~Bridge() override
    {
        // The server goes before the network thread is destroyed. The dispatchers go last, after
        // the transports that call them.
        m_transpServer.reset();
        // Nothing in the plug-in uses the network after the bridge.
        NyNet::NetThread::Destroy(false);
        m_launcher.reset();
        m_client.reset();
        m_clientDisp.reset();
        m_serverDisp.reset();
    }

    void OnRecvData(const TrType& side, const Utils::ByteArray& data) override
    {
        // Formats the packet only when its tag's level is active.
        if (m_log.Active(m_packetTag.GetLevel()))
            m_log.Add(m_packetTag, "OnRecvData {} [{}] {}", Name(side), data.Size(), data.ToString());
        // Data from the server side goes to the client, and data from the client goes to the
        // server.
        if (side == TrType::TcpServer) {
            if (m_client)
                m_client->Send(data);
            else
                NYLOG_TRACE_ONCE(m_log, NyLogV2::TagLogTraceOnce, L"There is no Client side");
        } else {
            if (m_transpServer)
                m_transpServer->Send(data);
            else
                NYLOG_TRACE_ONCE(m_log, NyLogV2::TagLogTraceOnce, L"There is no TcpServer side");
        }
    }

    void OnStateChanged(const TrType& side) override
    {
        if (side == TrType::TcpClient) {
            // Relies on m_client, which the constructor always creates.
            const TranspState state = m_client->GetState().m_state;
            m_log.Add(NyLogV2::TagInfo, "OnStateChanged, TcpClient: {}", state.ToString());
            if (state == TranspState::Connected)
                StartRemoteModule();
            else
                ShutdownRemoteModule();
            return;
        }
        // With no server there is no state to act on.
        if (!m_transpServer)
            return;
        const TranspState state = m_transpServer->GetState().m_state;
        m_log.Add(NyLogV2::TagInfo, "OnStateChanged, TcpServer: {} RestartLimit: {}", state.ToString(), m_restartLimit);
        if (state == TranspState::Connected)
            return;
        // Each non-Connected server state uses up one restart. At 0 the client disconnects without
        // restart.
        const bool restart = m_restartLimit > 0;
        m_log.Add(NyLogV2::TagInfo, "On Disc from client (Voxmre) side. Restart: {}", restart);
        if (restart)
            --m_restartLimit;
        // Deferred to a later message, so the server is not destroyed from inside its own state
        // callback.
        PostLambda([this, restart] {
            ShutdownRemoteModule();
            m_client->Disconnect(restart);
        });
        // Only the first restart used arms the timer. The full limit returns m_restoreLimitMs
        // later, however many restarts were used meanwhile.
        if (restart && m_restartLimit == kRestartLimit - 1)
            PostLambda([this] { RunDelayed([this] { RestoreRestartLimit(); }, m_restoreLimitMs, false); });
    }

private:
    void RestoreRestartLimit()
    {
        m_log.Add(NyLogV2::TagInfo, "Restore restart limit by timeout: {}->{}", m_restartLimit, kRestartLimit);
        m_restartLimit = kRestartLimit;
    }

    void StartRemoteModule()
    {
        m_log.Add(NyLogV2::TagInfo, "StartRemoteModule");
        m_serverDisp = std::make_unique<VxcTranspEventsDisp>(TrType::TcpServer, *this);
        // The server reports to its own dispatcher. The port it returns is handed to the launcher.
        ServerCreated created = m_profile.m_createServer(m_log, *m_serverDisp);
        m_transpServer = std::move(created.m_transp);
        ESS_ASSERT(m_transpServer);
        ClientLaunched launched = m_profile.m_launchClient(m_log, created.m_port);
        m_launcher = std::move(launched.m_launcher);
        // Accepted connections arrive in later messages, after this.
        if (launched.m_pid > 0 && m_transpServer)
            m_transpServer->AcceptOnlyProcess(launched.m_pid);
    }

    void ShutdownRemoteModule()
    {
        m_log.Add(NyLogV2::TagInfo, "ShutdownRemoteModule");
        // The launcher goes before the server it connects to.
        m_launcher.reset();
        m_transpServer.reset();
    }

    NyLogV2::Log m_log;
    PluginBridgeProf m_profile;
    std::unique_ptr<VoxmereControl::IVxcServerTransp> m_transpServer;
    std::unique_ptr<VoxmereControl::IVxcTransp> m_client;
    std::unique_ptr<VxcTranspEventsDisp> m_serverDisp;
    std::unique_ptr<VxcTranspEventsDisp> m_clientDisp;
    std::unique_ptr<Utils::IVirtualDestroy> m_launcher;
    std::unique_ptr<CrashReporterTestUtils::CrashByConfigTimer> m_crashTimer;
    int m_restartLimit = kRestartLimit;
    // Read once, when the Bridge is constructed.
    const int m_restoreLimitMs = RestoreLimitMs();
    // Packet lines are logged only at level 16 of this tag.
    NyLogV2::Tag m_packetTag{16, "packet"};
};

// A message object, so an IVirtualDestroy already.
class BridgeLauncher final : public iCore::MsgObject {
public:
    BridgeLauncher(NyLogV2::Log& parent, const QString& address)
        : iCore::MsgObject(iCore::MsgObject::OwnedByCreator),
          m_address(address),
          m_log(parent, "Exec_prcLouncher", NyLogV2::CtorMode::Generator)
    {
        // The launch happens in the constructor. On failure Pid stays 0 and the current message
        // thread is stopped.
        LaunchMediaExe();
    }

    // The started engine's process id; 0 when none was started.
    std::int64_t Pid() const { return m_pid; }

private:
    void LaunchMediaExe()
    {
        const std::wstring program =
            MediaExePath(Utils::ExeName::Instance().GetExeName(), Platform::GetOsVersion().m_osType);
        if (!Utils::IsRegularFile(program)) {
            m_log.Add(NyLogV2::TagError, L"LaunchMediaExe: cannot find MediaExe file by path '{}'", program);
            iCore::CurrentMsgThread().Stop();
            return;
        }
        // Passes the VDI mode, this process's id, and the server address as "host:port".
        const QStringList args{
            QString::fromStdWString(KelbryAppSetup::AppSetupInstance().Params().GetVdiMode().ToWString()),
            QString::number(QCoreApplication::applicationPid()), m_address};
        m_log.Add(NyLogV2::TagInfo, L"LaunchMediaExe: launching MediaExe '{} {}'", program,
                  args.join(' ').toStdWString());
        // The engine starts in the plug-in's folder, where it finds its configuration.
        const std::wstring dir = std::filesystem::path(program).parent_path().wstring();
        std::vector<std::wstring> engineArgs;
        for (const QString& a : args)
            engineArgs.push_back(a.toStdWString());
        // Not Qt's detached start: its child allocates before the exec, and may hang on a lock
        // another of the host's threads held at the fork.
        const Platform::DetachedStartResult started = Platform::StartDetached(program, engineArgs, dir);
        if (!started.error.empty()) {
            m_log.Add(NyLogV2::TagError, "LaunchMediaExe: cannot launch MediaExe");
            m_log.Add(NyLogV2::TagError, L"LaunchMediaExe: {}", started.error);
            iCore::CurrentMsgThread().Stop();
            return;
        }
        m_log.Add(NyLogV2::TagInfo, "LaunchMediaExe: success");
        // Set only after a successful start, so Pid is 0 on every failure path.
        m_pid = started.pid;
    }

    QString m_address;
    NyLogV2::Log m_log;
    std::int64_t m_pid = 0;
};

ServerCreated CreateServer(NyLogV2::Log& log, VoxmereControl::IVxcTranspEvents& events)
{
    NyNet::HostAddr bound;
    ServerCreated created;
    // Binds port 0 and reads the bound port back from bound, which is why the engine needs the
    // port passed to it.
    created.m_transp = VoxmereControl::CreateTcpServerTransp(log, 0, &events, &bound);
    created.m_port = std::to_string(bound.Port());
    return created;
}

// The thread runner, owned through the destroy list.
class RunnerHolder final : public Utils::IVirtualDestroy {
public:
    explicit RunnerHolder(std::unique_ptr<iCore::ThreadRunnerFunc> runner) : m_runner(std::move(runner)) {}

private:
    std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
};

}  // namespace

void PluginBridgeProf::AssertValid() const { ESS_ASSERT(m_createServer && m_launchClient); }

std::wstring MediaExePath(const std::wstring& modulePath, int osType)
{
    const std::filesystem::path folder = std::filesystem::canonical(std::filesystem::path(modulePath).parent_path());
    // For example, a module in /opt/p gives /opt/p/Voxmere. On Windows, a module in C:\a\b gives
    // C:\a\b\..\Voxmere.exe.
    return (folder / (osType == Platform::kOsWindows ? L"../Voxmere.exe" : L"Voxmere")).wstring();
}

ClientLaunched LaunchClient(NyLogV2::Log& log, const std::string& port)
{
    // std::stoi throws on text that does not start with a number.
    const int number = std::stoi(port);
    // The engine always connects over the loopback address.
    auto launcher = std::make_unique<BridgeLauncher>(log, QString("%1:%2").arg("127.0.0.1").arg(number));
    const std::int64_t pid = launcher->Pid();
    return ClientLaunched{std::move(launcher), pid};
}

std::unique_ptr<Utils::VirtDestroyList> ExecPluginBridge()
{
    auto list = std::make_unique<Utils::VirtDestroyList>();
    NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo, "Run TCP socket transport");
    PluginBridgeProf profile;
    profile.m_createServer = &CreateServer;
    profile.m_launchClient = &LaunchClient;
    iCore::ThreadRunnerFuncProfile runnerProfile;
    runnerProfile.selfEnding = 0;
    runnerProfile.name = "Bridge";
    runnerProfile.priority = QThread::LowPriority;
    runnerProfile.anyThreadWaits = true;
    auto runner = std::make_unique<iCore::ThreadRunnerFunc>(runnerProfile, [profile](iCore::MsgThread&) {
        // Not deleted here: the Bridge is owned by the thread it runs on.
        new Bridge(profile);  // owned by its thread
    });
    // The list keeps the runner alive. Destroying the list destroys the runner.
    list->Add(std::make_unique<RunnerHolder>(std::move(runner)));
    return list;
}

}  // namespace VdiCommon::PluginBridge
