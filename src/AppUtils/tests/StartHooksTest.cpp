#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "AppUtils/AppExceptionHook.h"
#include "AppUtils/HardwareNoteLog.h"
#include "AppUtils/QtMsgHook.h"
#include "ESS/InternalException.h"
#include "ESS/Throw.h"
#include "NyLogV2/IFormatter.h"
#include "NyLogV2/IOutputDevice.h"
#include "NyLogV2/LogRecord.h"
#include "NyLogV2/LogRoot.h"
#include "Platform/WinImpl/Win32/Hardware.h"
#include "Platform/WinImpl/Win32/MediaDrivers.h"
#include "Utils/TextEncodings.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

// "path|tag|message" of every record, kept while the object lives.
class Capture {
public:
    Capture() : m_device(std::make_shared<Device>())
    {
        NyLogV2::LogRoot::Instance().ChangeDirections([this](NyLogV2::LogDirections& dirs) {
            dirs.Items().clear();
            dirs.Add({"capture", std::make_shared<Formatter>(), m_device});
        });
        m_device->m_texts.clear();
    }

    std::vector<std::string> Matching(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const std::wstring& text : m_device->m_texts) {
            const std::string narrow = Utils::UnicodeToUtf8(text);
            if (narrow.find(part) != std::string::npos)
                found.push_back(narrow);
        }
        return found;
    }

private:
    struct Formatter final : NyLogV2::IFormatter {
        std::wstring Format(const NyLogV2::LogRecord& r) override
        {
            return Utils::Utf8ToUnicode(r.m_path + "|" + r.m_tagName + "|") + r.m_message;
        }
        std::wstring Header() override { return {}; }
        std::wstring Describe() override { return {}; }
    };
    struct Device final : NyLogV2::IOutputDevice {
        void Write(const std::wstring& text) override { m_texts.push_back(text); }
        std::wstring Describe() override { return {}; }
        std::vector<std::wstring> m_texts;
    };

    std::shared_ptr<Device> m_device;
};

class TestError : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

using QuietError = ESS::InternalException<struct QuietTag>;

TEST(StartHooksTest, RaisedErrorsAreLoggedOnEss)
{
    Capture capture;
    {
        AppUtils::AppExceptionHook hook;
        try {
            ESS_THROW(TestError, "disk on fire");
        } catch (const TestError&) {
        }
        try {
            ESS_THROW(QuietError, "not for the log");
        } catch (const QuietError&) {
        }
    }
    try {
        ESS_THROW(TestError, "after the hook");
    } catch (const TestError&) {
    }
    const std::vector<std::string> records = capture.Matching(".ESS|Error|");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("disk on fire"), std::string::npos) << records[0];
    EXPECT_TRUE(capture.Matching("not for the log").empty());
}

// A machine without sound cards: the report of every connection leaves one Info line in the log,
// and no error.
TEST(StartHooksTest, AMachineWithoutSoundCardsIsOneInfoLine)
{
    Capture capture;
    const SysTest::TempDir root;
    Win32::SetWmiProvider(Win32::MakeLiveWmiProvider(root.Path()));
    Win32::SetSetupApiProvider(Win32::MakeLiveSetupApiProvider(root.Path()));
    {
        AppUtils::AppExceptionHook errors;
        AppUtils::HardwareNoteLog notes;
        for (int connect = 0; connect < 3; ++connect)
            EXPECT_EQ(Win32::GetSoundInformation(), L"");
    }
    Win32::SetSetupApiProvider(nullptr);
    Win32::SetWmiProvider(nullptr);
    EXPECT_TRUE(capture.Matching("|Error|").empty());
    EXPECT_EQ(capture.Matching(".Hardware|Info|No sound cards: '/proc/asound/cards' is missing").size(), 1u);
}

TEST(StartHooksTest, QtMessagesGoToQtMsgUnderTheirTags)
{
    Capture capture;
    const QMessageLogContext context("a.cpp", 3, nullptr, "default");
    AppUtils::QtMsgHook({QtWarningMsg, &context, "careful"});
    AppUtils::QtMsgHook({QtCriticalMsg, &context, "broken"});
    AppUtils::QtMsgHook({QtInfoMsg, &context, "fyi"});
    EXPECT_EQ(capture.Matching(".QtMsg|QtWarning|careful @ a.cpp:3").size(), 1u);
    EXPECT_EQ(capture.Matching(".QtMsg|QtCritical|broken @ a.cpp:3").size(), 1u);
    EXPECT_EQ(capture.Matching(".QtMsg|QtInfo|fyi @ a.cpp:3").size(), 1u);
}

TEST(StartHooksTest, HookPassesEveryMessageOn)
{
    const QMessageLogContext context(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(AppUtils::QtMsgHook({QtDebugMsg, &context, "x"}), Utils::QtMsgHandler::kContinue);
}

}  // namespace
