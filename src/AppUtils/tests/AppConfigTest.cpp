#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "AppTestSupport.h"
#include "AppUtils/AppConfig.h"
#include "AppUtils/CfgExtensions.h"
#include "AppUtils/OptionText.h"
#include "ESS/tests/AssertionDeath.h"
#include "Utils/StringUtils.h"
#include "Utils/WidenString.h"

namespace {

using AppUtils::AppConfig;
using AppUtilsTest::TempFolder;

// A configuration made from a "config.ini" with these bytes; nothing written when bytes is null.
class ConfigFromFile {
public:
    explicit ConfigFromFile(const char* bytes, std::size_t size = std::string::npos)
    {
        if (bytes != nullptr)
            AppUtilsTest::WriteFile(Path(), size == std::string::npos ? std::string(bytes) : std::string(bytes, size));
    }

    std::filesystem::path Path() const { return m_folder / "config.ini"; }

    // The configuration, or the error text that left its constructor.
    std::unique_ptr<AppConfig> Make(std::string* pError)
    {
        AppUtils::detail::ResetCfgExtensionsForTest();
        AppUtils::AppConfigParams params;
        params.m_configFileName = Path().wstring();
        try {
            return std::make_unique<AppConfig>(params);
        } catch (const std::exception& e) {
            *pError = e.what();
            return nullptr;
        }
    }

private:
    TempFolder m_folder;
};

struct FileCase {
    const char* label;
    const char* bytes;  // null: no file
    const char* error;  // a text the error holds; null: the configuration is made
    std::function<void(const AppConfig&)> check;
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.label;
}

class ConfigFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(ConfigFileTest, ReadsTheFileByItsRules)
{
    const FileCase& c = GetParam();
    ConfigFromFile file(c.bytes);
    std::string error;
    const std::unique_ptr<AppConfig> config = file.Make(&error);
    if (c.error != nullptr) {
        EXPECT_EQ(config, nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    ASSERT_NE(config, nullptr) << error;
    c.check(*config);
}

void ExpectDefaults(const AppConfig& config)
{
    EXPECT_EQ(config.m_aecType.Value(), "WebRTC");
    EXPECT_TRUE(config.m_noiseCancellation.Value());
    EXPECT_EQ(config.m_preferredSampleRate.Value(), 48000u);
    EXPECT_EQ(config.m_logToFile.Value(), L"Logs");
    EXPECT_TRUE(config.m_vdiCrashHookEnabled.Value());
    EXPECT_EQ(config.m_aecAudioDelayMaxMs.Value(), 320);
    EXPECT_EQ(config.m_codecList.Value(), "opus/48000/2; -opus/16000/1; -opus/48000/1; g722; pcm; ilbc; -silk; -speex");
    EXPECT_EQ(config.GetRaw("AecType"), std::nullopt);
    EXPECT_EQ(config.GetRaw("VX_DelayExit"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigFileTest,
    ::testing::Values(
        FileCase{"MissingFileKeepsDefaults", nullptr, nullptr, ExpectDefaults},
        FileCase{"OnlyCommentsKeepDefaults", "// a comment\r\n\r\n/* block /* nested */\r\nAecType=SBACP\r\n*/\r\n", nullptr,
                 ExpectDefaults},
        FileCase{"CommentsAroundValues",
                 "AecType = SBACP // the SBACP canceller\r\n/* NoiseCancellation=0 */ AgcMinLevelPerc=9\r\n", nullptr,
                 [](const AppConfig& c) {
                     EXPECT_EQ(c.m_aecType.Value(), "SBACP");
                     EXPECT_TRUE(c.m_noiseCancellation.Value());
                     EXPECT_EQ(c.m_agcMinLevelPerc.Value(), 9);
                 }},
        FileCase{"Windows1251Text",
                 "LogNodes=R = 3\nLogToFile=\xcb\xee\xe3\xe8\nGreeting=\xcf\xf0\xe8\xe2\xe5\xf2\n", nullptr,
                 [](const AppConfig& c) {
                     EXPECT_EQ(c.m_logNodes.Value(), "R = 3");
                     // Wide options take each byte of the file's code page as it is.
                     EXPECT_EQ(c.m_logToFile.Value(), Utils::WidenString("\xcb\xee\xe3\xe8"));
                     EXPECT_EQ(c.GetRaw("Greeting"), std::string("\xcf\xf0\xe8\xe2\xe5\xf2"));
                 }},
        FileCase{"QuotesStripped", "AecType=\"SBACP\"\nLogNodes=\"\n", nullptr,
                 [](const AppConfig& c) {
                     EXPECT_EQ(c.m_aecType.Value(), "SBACP");
                     EXPECT_EQ(c.m_logNodes.Value(), "\"");
                 }},
        FileCase{"KeysAreCaseSensitive", "aectype=SBACP\n", nullptr,
                 [](const AppConfig& c) {
                     EXPECT_EQ(c.m_aecType.Value(), "WebRTC");
                     EXPECT_EQ(c.GetRaw("aectype"), std::string("SBACP"));
                     EXPECT_EQ(c.GetRaw("AecType"), std::nullopt);
                 }},
        FileCase{"KeyWithoutValue", "AecType\n", nullptr, [](const AppConfig& c) { EXPECT_EQ(c.m_aecType.Value(), ""); }},
        FileCase{"BoolWords", "NoiseCancellation=False\nAecSaveToWave=t\n", nullptr,
                 [](const AppConfig& c) {
                     EXPECT_FALSE(c.m_noiseCancellation.Value());
                     EXPECT_TRUE(c.m_aecSaveToWave.Value());
                 }},
        FileCase{"UnsignedMinusOneWraps", "PreferredSampleRate=-1\nCommandServerPort=-1\n", nullptr,
                 [](const AppConfig& c) {
                     EXPECT_EQ(c.m_preferredSampleRate.Value(), 4294967295u);
                     EXPECT_EQ(c.m_commandServerPort.Value(), 65535);
                 }},
        FileCase{"MapAndDouble", "OpusParams=fec = 1; bitrate=24000;\nUiDpiScale=1.25\n", nullptr,
                 [](const AppConfig& c) {
                     EXPECT_EQ(c.m_opusParams.Value(), (AppUtils::OptionMap{{"bitrate", "24000"}, {"fec", "1"}}));
                     EXPECT_DOUBLE_EQ(c.m_uiDpiScale.Value(), 1.25);
                 }},
        FileCase{"UndeclaredKeyIsRawOnly", "VX_DelayExit=0\n", nullptr,
                 [](const AppConfig& c) { EXPECT_EQ(c.GetRaw("VX_DelayExit"), std::string("0")); }},
        FileCase{"RepeatedKey", "AecType=SBACP\nAecType=WebRTC\n", "Duplicate item AecType", nullptr},
        FileCase{"SectionLine", "AecType=SBACP\n[Main]\n", "Sections not allowed at 1; data: [Main]", nullptr},
        FileCase{"UnopenedCommentEnd", "*/\n", "Can't close global comment at 0; data: */", nullptr},
        FileCase{"BoolNotConverting", "NoiseCancellation=yes\n", "Can't cast '", nullptr},
        FileCase{"BoolEmpty", "NoiseCancellation=\n", "value ''", nullptr},
        FileCase{"BoolKeyAlone", "NoiseCancellation\n", "value ''", nullptr},
        FileCase{"IntNotConverting", "AecAudioDelayMaxMs=12ms\n", "value '12ms'", nullptr},
        FileCase{"UnreadDoubleStillChecked", "UiDpiScale=big\n", "value 'big'", nullptr},
        FileCase{"UnreadShortStillChecked", "CommandServerPort=port\n", "value 'port'", nullptr},
        FileCase{"MapWithoutEquals", "OpusParams=abc\n", "Can't find '=' in abc", nullptr},
        FileCase{"MapRepeatedKey", "OpusParams=a=1;a=2\n", "Duplicate key 'a'", nullptr},
        // NoiseCancellation is written first but declared after OpusParams.
        FileCase{"FirstBadInDeclarationOrder", "NoiseCancellation=yes\nOpusParams=abc\n", "Can't find '=' in abc",
                 nullptr}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.label); });

TEST(ConfigFileTest, FolderNamedConfigIniIsNoFile)
{
    ConfigFromFile file(nullptr);
    std::filesystem::create_directories(file.Path());
    std::string error;
    EXPECT_EQ(file.Make(&error), nullptr);
    EXPECT_NE(error.find("isn`t a file"), std::string::npos) << error;
}

TEST(ConfigFileTest, RelativeNameIsTakenBesideTheProgram)
{
    AppUtils::detail::ResetCfgExtensionsForTest();
    AppUtils::AppConfigParams params;
    params.m_configFileName = L"no-such-config-for-tests.ini";
    const AppConfig config(params);
    ExpectDefaults(config);
}

// Bytes no text editor writes: zeros, bytes no code page maps, a line of a megabyte. The
// configuration is made or refused with an error; nothing else happens.
TEST(ConfigFileTest, BadBytesNeverCrash)
{
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) & 0xff);
    const std::string cases[] = {
        binary,
        std::string("AecType=\x98\x00\xff\xfe\n", 9),
        "AecType=\xc3\x28\xa0\xa1\n",
        "AecType=" + std::string(1 << 20, 'x') + "\n",
        std::string(1 << 20, '\n'),
        "PreferredSampleRate=99999999999999999999999\n",
    };
    for (const std::string& bytes : cases) {
        ConfigFromFile file(bytes.data(), bytes.size());
        std::string error;
        const std::unique_ptr<AppConfig> config = file.Make(&error);
        EXPECT_TRUE(config != nullptr || !error.empty());
    }
    // A value of a megabyte arrives whole.
    ConfigFromFile big(cases[3].data(), cases[3].size());
    std::string error;
    const std::unique_ptr<AppConfig> config = big.Make(&error);
    ASSERT_NE(config, nullptr) << error;
    EXPECT_EQ(config->m_aecType.Value().size(), 1u << 20);
}

TEST(AppConfigTest, RawKeysAskedAreRemembered)
{
    ConfigFromFile file("A=1\n");
    std::string error;
    const std::unique_ptr<AppConfig> config = file.Make(&error);
    ASSERT_NE(config, nullptr);
    config->GetRaw("A");
    config->GetRaw("Missing");
    EXPECT_EQ(config->AskedRawKeys(), (std::set<std::string>{"A", "Missing"}));
}

TEST(AppConfigTest, KeysFollowFromMemberNames)
{
    ConfigFromFile file(nullptr);
    std::string error;
    const std::unique_ptr<AppConfig> config = file.Make(&error);
    ASSERT_NE(config, nullptr);
    const std::vector<AppUtils::AppConfigItem>& items = config->Items();
    ASSERT_EQ(items.size(), 245u);
    EXPECT_EQ(items.front().m_key, "ResourcesPaths");
    EXPECT_EQ(items.back().m_key, "NotificationBasedCallLog");
    std::set<std::string> upperKeys;
    for (const AppUtils::AppConfigItem& item : items) {
        EXPECT_EQ(item.m_key, AppConfig::KeyFromName(item.m_name));
        upperKeys.insert(Utils::StringUpCaseCopy(item.m_key));
    }
    EXPECT_EQ(upperKeys.size(), items.size()) << "two keys differ only in letter case";

    const auto find = [&](const std::string& key) {
        for (const AppUtils::AppConfigItem& item : items) {
            if (item.m_key == key)
                return item;
        }
        ADD_FAILURE() << key;
        return AppUtils::AppConfigItem{};
    };
    EXPECT_EQ(find("AecType").m_name, "m_aecType");
    EXPECT_EQ(find("RtcpAndJBLoggingEnabled").m_name, "m_RtcpAndJBLoggingEnabled");
    EXPECT_EQ(find("MAUStartTimeout").m_name, "m_MAUStartTimeout");
    EXPECT_EQ(find("PrivateLog").m_help, "[hidden!]  private logs");
    EXPECT_EQ(find("AecType").m_toText(), "\"WebRTC\"");
    EXPECT_EQ(find("NoiseCancellation").m_toText(), "1");
    find("AecType").m_fromText("SBACP");
    EXPECT_EQ(config->m_aecType.Value(), "SBACP") << "an item and its option share one value";
}

struct KeyCase {
    const char* name;
    const char* key;
};

class KeyFromNameTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyFromNameTest, DropsThePrefixAndRaisesTheFirstLetter)
{
    EXPECT_EQ(AppConfig::KeyFromName(GetParam().name), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Names, KeyFromNameTest,
                         ::testing::Values(KeyCase{"m_aecType", "AecType"}, KeyCase{"m_MAUStartTimeout", "MAUStartTimeout"},
                                           KeyCase{"m_x", "X"}, KeyCase{"m_", "m_"}, KeyCase{"aecType", "aecType"},
                                           KeyCase{"m_\xe9t\xe9", "\xe9t\xe9"}, KeyCase{"m_1st", "1st"}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return "Case" + std::to_string(info.index); });

TEST(OptionTextTest, ValuesAsText)
{
    EXPECT_EQ(AppUtils::OptionToText(true), "1");
    EXPECT_EQ(AppUtils::OptionToText(-5), "-5");
    EXPECT_EQ(AppUtils::OptionToText(4294967295u), "4294967295");
    EXPECT_EQ(AppUtils::OptionToText(std::uint16_t{65535}), "65535");
    EXPECT_EQ(AppUtils::OptionToText(0.1), "0.10000000000000001");
    EXPECT_EQ(AppUtils::OptionToText(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(AppUtils::OptionToText(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(AppUtils::OptionToText(std::nan("")), "nan");
    EXPECT_EQ(AppUtils::OptionToText(std::string("a b")), "\"a b\"");
    EXPECT_EQ(AppUtils::OptionToText(std::wstring(L"Logs")), "\"Logs\"");
    EXPECT_EQ(AppUtils::OptionToText(AppUtils::OptionMap{{"b", "2"}, {"a", "1"}}), "\"a = 1; b = 2; \"");
}

TEST(AppConfigTest, DefaultResourcesPathsOfThisSystem)
{
    EXPECT_EQ(AppConfig::DefaultResourcesPaths(), ":/brand;:/;../Resources/");
}

TEST(AppConfigDeathTest, InstanceBeforeItIsMadeIsFatal)
{
    EXPECT_ASSERTION(AppUtils::AppConfigInstance(), "g_pCfg != 0");
}

TEST(AppConfigDeathTest, SecondInstanceIsFatal)
{
    EXPECT_ASSERTION(
        {
            AppUtils::detail::ResetCfgExtensionsForTest();
            AppUtils::AppConfigParams params;
            params.m_configFileName = L"no-such-config-for-tests.ini";
            AppUtils::AppConfigInstanceSet(params);
            AppUtils::detail::ResetCfgExtensionsForTest();
            AppUtils::AppConfigInstanceSet(params);
        },
        "g_pCfg == 0");
}

TEST(AppConfigDeathTest, MissingFileThatMustExistHalts)
{
    EXPECT_ASSERTION(
        {
            AppUtils::detail::ResetCfgExtensionsForTest();
            AppUtils::AppConfigParams params;
            params.m_configFileName = L"/nonexistent-folder/config.ini";
            params.m_mustExist = true;
            const AppConfig config(params);
        },
        "Failed to load custom config: /nonexistent-folder/config.ini (No such file or directory)");
}

}  // namespace

namespace {

// A configuration that failed to be made leaves no raw-value function behind that would reach it.
TEST(AppConfigTest, FailedConfigurationIsNotReachableThroughTheExtensions)
{
    ConfigFromFile file("A=1\nNoiseCancellation=yes\n");
    std::string error;
    EXPECT_EQ(file.Make(&error), nullptr);
    EXPECT_EQ(AppUtils::CfgExtensions::Instance().GetRaw("A"), std::nullopt);

    ConfigFromFile good("A=1\n");
    const std::unique_ptr<AppConfig> config = good.Make(&error);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(AppUtils::CfgExtensions::Instance().GetRaw("A"), std::string("1"));
    AppUtils::detail::ResetCfgExtensionsForTest();
}

}  // namespace
