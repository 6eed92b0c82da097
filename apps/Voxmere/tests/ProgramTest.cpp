#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 60000;

struct RunResult {
    int m_exitCode = -1000;
    std::string m_out;
    std::string m_err;
};

// A copy of the built program in a folder of its own (so "debug.mode" and "config.ini" can lie
// beside it), with the per-user and temporary folders of the run under the same folder.
class ProgramFolder {
public:
    ProgramFolder()
    {
        EXPECT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath("bin");
        QDir(m_root.path()).mkpath("home/data");
        QDir(m_root.path()).mkpath("tmp");
        EXPECT_TRUE(QFile::copy(VX_VOXMERE_PATH, Program()));
    }

    QString Program() const { return m_root.filePath("bin/Voxmere"); }
    QString Beside(const QString& name) const { return m_root.filePath("bin/" + name); }
    QString Tmp() const { return m_root.filePath("tmp"); }

    void DebugMode() const { WriteFile(Beside("debug.mode"), ""); }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    RunResult Run(const QStringList& args) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_root.filePath("home"));
        env.insert("XDG_DATA_HOME", m_root.filePath("home/data"));
        env.insert("TMPDIR", Tmp());
        // The halt path ends with exit code 0 by design; ASan must not turn leaks into failures.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_root.path());
        process.start(Program(), args);
        EXPECT_TRUE(process.waitForFinished(kWaitMs)) << "the program did not end";
        RunResult result;
        result.m_exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
        result.m_out = process.readAllStandardOutput().toStdString();
        result.m_err = process.readAllStandardError().toStdString();
        return result;
    }

    // The start-up log of the runs (the temporary log file; plain in debug mode).
    std::string StartLog() const
    {
        std::string text;
        for (const QString& name : QDir(Tmp()).entryList({"log_*.log"}, QDir::Files)) {
            QFile file(QDir(Tmp()).filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += file.readAll().toStdString();
        }
        return text;
    }

private:
    QTemporaryDir m_root;
};

const std::string kEngineUsage = "entry arg: vdiMode ppid [host:port]\n";

// The printed item list: "\nRegistered items:\n" and a name after four blanks per line, in byte
// order, holding at least the items every build registers.
void ExpectItemList(const std::string& text)
{
    const std::string head = "\nRegistered items:\n";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    std::vector<std::string> names;
    std::size_t pos = head.size();
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos) << text;
        const std::string line = text.substr(pos, end - pos);
        ASSERT_EQ(line.substr(0, 4), "    ") << text;
        names.push_back(line.substr(4));
        pos = end + 1;
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << text;
    for (const char* name : {"LogDecr", "LogDecrPath", "NyLogBenchLoopV2", "NyLogBenchV2", "Voxmere", "app", "entry_help"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(ProgramTest, UnknownItemListsTheItems)
{
    ProgramFolder folder;
    folder.DebugMode();
    const RunResult r = folder.Run({"/entry", "Nope"});
    EXPECT_EQ(r.m_exitCode, 255);
    const std::string first = "AppEntry: can't found item Nope\n";
    ASSERT_EQ(r.m_out.substr(0, first.size()), first);
    ExpectItemList(r.m_out.substr(first.size()));
}

TEST(ProgramTest, EntryHonouredOnlyInDebugMode)
{
    ProgramFolder folder;
    RunResult r = folder.Run({"/entry", "entry_help"});
    EXPECT_EQ(r.m_exitCode, 255) << "the default item got two parameters";
    EXPECT_EQ(r.m_out, kEngineUsage);

    folder.DebugMode();
    r = folder.Run({"/entry", "entry_help"});
    EXPECT_EQ(r.m_exitCode, 0);
    const std::string usage = "Use: application.exe /entry <item name> [item params]\n";
    ASSERT_EQ(r.m_out.substr(0, usage.size()), usage);
    ExpectItemList(r.m_out.substr(usage.size()));
}

TEST(ProgramTest, DebugModeFolderCountsAsTheMarker)
{
    ProgramFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.Beside("debug.mode")));
    EXPECT_EQ(folder.Run({"/entry", "entry_help"}).m_exitCode, 0);
}

TEST(ProgramTest, ItemResultIsTheExitCode)
{
    ProgramFolder folder;
    folder.DebugMode();
    RunResult r = folder.Run({"/entry", "LogDecr"});
    EXPECT_EQ(r.m_exitCode, 255);
    EXPECT_EQ(r.m_out, "Please, pass encrypted log name as first arg!\n");
    r = folder.Run({"/entry", "LogDecr", folder.Beside("none.log")});
    EXPECT_EQ(r.m_exitCode, 0);
}

struct ParamsCase {
    const char* label;
    QStringList args;
    int exitCode;
    const char* out;  // the whole standard output
    const char* err;  // a text the error stream holds; null: anything
};

void PrintTo(const ParamsCase& c, std::ostream* os)
{
    *os << c.label;
}

class EngineParametersTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(EngineParametersTest, WrongParametersOfTheDefaultItem)
{
    const ParamsCase& c = GetParam();
    ProgramFolder folder;
    const RunResult r = folder.Run(c.args);
    EXPECT_EQ(r.m_exitCode, c.exitCode);
    EXPECT_EQ(r.m_out, c.out);
    if (c.err != nullptr) {
        EXPECT_NE(r.m_err.find(c.err), std::string::npos) << r.m_err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, EngineParametersTest,
    ::testing::Values(
        ParamsCase{"NoParameters", {}, 255, "entry arg: vdiMode ppid [host:port]\n", nullptr},
        ParamsCase{"TwoParameters", {"VMware", "1234"}, 255, "entry arg: vdiMode ppid [host:port]\n", nullptr},
        ParamsCase{"FourParameters", {"VMware", "1", "a:1", "x"}, 255, "entry arg: vdiMode ppid [host:port]\n", nullptr},
        ParamsCase{"LowerCaseMode", {"vmware", "1234", "127.0.0.1:50123"}, 255, "wrong arg: vdiMode\n", nullptr},
        // Addresses the network layer cannot take are refused like a wrong parameter count.
        ParamsCase{"PortAboveRange", {"VMware", "1234", "127.0.0.1:70000"}, 255, "entry arg: vdiMode ppid [host:port]\n",
                   nullptr},
        ParamsCase{"NegativePort", {"VMware", "1234", "127.0.0.1:-1"}, 255, "entry arg: vdiMode ppid [host:port]\n",
                   nullptr},
        ParamsCase{"EmptyHost", {"VMware", "1234", ":50123"}, 255, "entry arg: vdiMode ppid [host:port]\n", nullptr},
        ParamsCase{"EntryWithoutDebugMode", {"/entry", "Voxmere", "x"}, 255, "wrong arg: vdiMode\n", nullptr},
        // Errors that leave the item halt the program (the orderly fatal end, exit code 0).
        ParamsCase{"ParentIdNotANumber", {"VMware", "abc", "127.0.0.1:50123"}, 0, "", "Halt on unexpected exception"},
        ParamsCase{"PortNotANumber", {"VMware", "1234", "127.0.0.1:http"}, 0, "", "Can't cast '"}),
    [](const ::testing::TestParamInfo<ParamsCase>& info) { return std::string(info.param.label); });

TEST(ProgramTest, BadConfigurationStopsTheStart)
{
    ProgramFolder folder;
    ProgramFolder::WriteFile(folder.Beside("config.ini"), "NoiseCancellation=yes\n");
    const RunResult r = folder.Run({"VMware", "1234", "127.0.0.1:50123"});
    EXPECT_EQ(r.m_exitCode, 0);
    EXPECT_NE(r.m_err.find("Halt on unexpected exception"), std::string::npos) << r.m_err;
    EXPECT_NE(r.m_err.find("value 'yes'"), std::string::npos) << r.m_err;
}

TEST(ProgramTest, SectionInConfigurationStopsTheStart)
{
    ProgramFolder folder;
    ProgramFolder::WriteFile(folder.Beside("config.ini"), "// engine\n[Engine]\n");
    const RunResult r = folder.Run({"VMware", "1234", "127.0.0.1:50123"});
    EXPECT_EQ(r.m_exitCode, 0);
    EXPECT_NE(r.m_err.find("Sections not allowed at 1; data: [Engine]"), std::string::npos) << r.m_err;
}

TEST(ProgramTest, StartUpRecords)
{
    ProgramFolder folder;
    folder.DebugMode();
    const RunResult r = folder.Run({"VMware", "1234", "host:port"});
    EXPECT_EQ(r.m_exitCode, 0);
    const std::string log = folder.StartLog();
    const std::size_t main = log.find(".Loading] | [Info] |main()");
    const std::size_t banner = log.find(" Started...");
    const std::size_t error = log.find(".ESS] | [Error] |Exception");
    EXPECT_NE(main, std::string::npos) << log;
    EXPECT_LT(main, banner) << log;
    EXPECT_LT(banner, error) << "the raised conversion error is logged on \"ESS\"\n" << log;
    EXPECT_NE(log.find("ARGS:"), std::string::npos) << log;
}

TEST(ProgramTest, MainCompletedEndsTheRun)
{
    ProgramFolder folder;
    folder.DebugMode();
    EXPECT_EQ(folder.Run({"/entry", "entry_help"}).m_exitCode, 0);
    const std::string log = folder.StartLog();
    EXPECT_LT(log.find(" Started..."), log.find("main() completed")) << log;
    EXPECT_NE(log.find("main() completed"), std::string::npos) << log;
}

}  // namespace
