/*
 * Checks the current process's token against the effective user and the SID text made from a user
 * id: root maps to S-1-5-18 and LocalSystem, any other uid to S-1-22-1- followed by the uid.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "ESS/Exception.h"
#include "Platform/WinImpl/Win32/ProcessToken.h"
#include "Platform/WinImpl/WritableDataDir.h"
#include "Utils/TextEncodings.h"

namespace {

TEST(ProcessTokenTest, OwnIdentity)
{
    const Win32::ProcessToken token(0, 0x000B);
    const Win32::TokenUserInfo info = token.GetUserInfo();
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(info.m_sid, root ? L"S-1-5-18" : L"S-1-22-1-" + std::to_wstring(::geteuid()));
    EXPECT_EQ(info.m_specialSid.ToString(), root ? "LocalSystem" : "None");
    EXPECT_FALSE(info.m_userName.empty());
    // The logon session text is 0- followed by lowercase hex digits.
    EXPECT_TRUE(std::regex_match(Utils::UnicodeToUtf8(info.m_logonSession), std::regex("0-[0-9a-f]+")));
    // /nowhere is not a Windows directory, so the answer follows the account alone: true only for
    // root.
    EXPECT_EQ(Platform::IsSystemAccountOrInWindowsDir(L"/nowhere"), root);
}

struct SidCase {
    uid_t m_uid;
    const wchar_t* m_sid;
};

class ProcessTokenSidTest : public ::testing::TestWithParam<SidCase> {};

TEST_P(ProcessTokenSidTest, SidText)
{
    EXPECT_EQ(Win32::ProcessToken::GetSid(Win32::TokenUserRecord{GetParam().m_uid}), GetParam().m_sid);
}

INSTANTIATE_TEST_SUITE_P(Users, ProcessTokenSidTest,
                         ::testing::Values(SidCase{0, L"S-1-5-18"}, SidCase{1000, L"S-1-22-1-1000"},
                                           SidCase{65534, L"S-1-22-1-65534"}));

TEST(ProcessTokenTest, MissingProcessIsTheOpenError)
{
    try {
        // A pid that no process has makes the constructor throw an ESS::Exception whose text names
        // OpenProcessToken.
        Win32::ProcessToken token(999999999, 0x000B);
        FAIL() << "opened";
    } catch (const ESS::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("OpenProcessToken"), std::string::npos) << e.what();
    }
}

}  // namespace
