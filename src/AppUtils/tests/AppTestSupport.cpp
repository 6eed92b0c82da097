#include "AppTestSupport.h"

#include <QTextCodec>

#include <unistd.h>

#include "Utils/ExeName.h"

namespace AppUtilsTest {

namespace {

const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "TMPDIR", "WINDIR"};

}  // namespace

void AppTestStartUp::SetUp()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const char* argv[] = {exe.c_str(), nullptr};
    Utils::ExeName::Init(1, argv, "{", "}");
    iCoreTest::TestStartUp::SetUp();
}

UserFolders::UserFolders(const std::filesystem::path& root)
    : m_home(root / "home"), m_xdgData(root / "home" / "xdg-data"), m_tmp(root / "tmp")
{
    for (int i = 0; i < 4; ++i) {
        const char* value = std::getenv(kVariables[i]);
        m_saved[i] = value != nullptr ? value : std::string(1, '\0');
    }
    std::filesystem::create_directories(m_xdgData);
    std::filesystem::create_directories(m_tmp);
    ::setenv("HOME", m_home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", m_xdgData.c_str(), 1);
    ::setenv("TMPDIR", m_tmp.c_str(), 1);
    ::unsetenv("WINDIR");
}

UserFolders::~UserFolders()
{
    for (int i = 0; i < 4; ++i) {
        if (m_saved[i] == std::string(1, '\0'))
            ::unsetenv(kVariables[i]);
        else
            ::setenv(kVariables[i], m_saved[i].c_str(), 1);
    }
}

std::filesystem::path UserFolders::ExpectedUserFolder() const
{
    return ::geteuid() == 0 ? m_tmp : m_xdgData;
}

}  // namespace AppUtilsTest
