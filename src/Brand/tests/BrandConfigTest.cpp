#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Brand/BrandConfig.h"
#include "Brand/BrandError.h"
#include "BrandTestSupport.h"
#include "ESS/tests/AssertionDeath.h"

namespace {

using BrandTest::BrandFile;
using BrandTest::FullBrandIni;
using BrandTest::OsTypeScope;
using BrandTest::ReplaceLine;

TEST(BrandConfigTest, ReadsACompleteFile)
{
    const OsTypeScope windows(Platform::kOsWindows);
    const BrandFile file(FullBrandIni());
    const Brand::BrandConfig config(file.Path());

    EXPECT_EQ(config.GetPublish().m_publishTo, "publish.example.invalid");
    EXPECT_EQ(config.GetPublish().m_publishToPort, 8080u);
    EXPECT_EQ(config.GetFeatures().m_features, (std::map<std::wstring, bool>{{L"Fax", false}, {L"Video", true}}));
    EXPECT_EQ(config.GetFeatures().m_defaultRingtone, "ring.mp3");

    const Brand::BrandCommon& common = config.GetCommon();
    // "Common" is read before any substitution is current, so the placeholder stays.
    EXPECT_EQ(common.m_appPath, L"<ProgramAlias>");
    EXPECT_EQ(common.m_appDataPath, L"Kelbry Phone Data");
    EXPECT_EQ(common.m_initialCallingCode, "");
    EXPECT_EQ(common.m_printerDriverName, Brand::kDefaultPrinterDriverName);
    EXPECT_EQ(common.m_clientId, "win-id");

    // Empty pieces of "Brands" name no brand; the first named one is current.
    EXPECT_EQ(config.GetBrand().m_name, "Main");
    EXPECT_EQ(config.GetBrand().m_brandId, 10);
    EXPECT_EQ(config.GetBrand().m_countryName, "US") << "taken from section Brands";
    EXPECT_EQ(config.GetBrandByName("Second").m_countryName, "DE");
    EXPECT_EQ(config.GetBrandByCountry("DE").m_name, "Second");
    EXPECT_EQ(config.GetBrandByCountry("FR").m_name, "Main");
    EXPECT_TRUE(config.GetBrand().m_nyAppAvailable);
    EXPECT_FALSE(config.GetBrand().m_emergencyAlert);
    EXPECT_EQ(config.GetBrand().m_urlSupport, "https://support");
    EXPECT_EQ(config.GetFeedbackUri(), L"https://feedback");

    const Brand::BrandExternalApps& kavrel = config.GetExternalApps("Kavrel");
    ASSERT_EQ(kavrel.size(), 2u);
    EXPECT_EQ(kavrel.at(L"app1").m_url, L"https://a");
    EXPECT_EQ(kavrel.at(L"app1").m_appPath, L"C:/a.exe");
    EXPECT_EQ(kavrel.at(L"app1").m_clientId, "c1");
    EXPECT_EQ(kavrel.at(L"app2").m_url, L"") << "the Mac address is not read on Windows";
    EXPECT_TRUE(config.GetExternalApps("Tesmar").empty()) << "no section, no applications";
}

TEST(BrandConfigTest, Substitutions)
{
    const OsTypeScope windows(Platform::kOsWindows);
    const BrandFile file(FullBrandIni());
    const Brand::BrandConfig config(file.Path());
    const auto subst = config.GetSubstFunction();
    EXPECT_EQ(subst(L"<Full>"), L"Kelbry Inc. on Windows");
    EXPECT_EQ(subst(L"<Later>"), L"last") << "stored with the later placeholder, expanded when used";
    EXPECT_EQ(subst(L"<Self>"), L"<Self>x") << "a replacement holding its own key is not expanded again";
    EXPECT_EQ(subst(L"<URLSupport>/<BrandId>"), L"https://support/10");
    EXPECT_EQ(subst(L"no placeholder"), L"no placeholder");
    const auto substEx = config.GetSubstFunctionEx();
    EXPECT_EQ(substEx(L"<CompanyName>", [](const std::wstring& v) { return v == L"Kelbry Inc." ? L"K" : L""; }), L"K");
}

TEST(BrandConfigTest, MacReadsItsOwnKeys)
{
    const OsTypeScope mac(Platform::kOsMac);
    std::string text = ReplaceLine(FullBrandIni(), "ClientIdWin=", "ClientIdMac=mac-id");
    text = ReplaceLine(text, "ClientSecretWin=", "ClientSecretMac=mac-secret");
    const BrandFile file(text);
    const Brand::BrandConfig config(file.Path());
    EXPECT_EQ(config.GetCommon().m_clientId, "mac-id");
    EXPECT_EQ(config.GetExternalApps("Kavrel").at(L"app1").m_url, L"mac");
    EXPECT_EQ(config.GetSubstFunction()(L"<OS>"), L"Mac");
}

struct BrokenCase {
    const char* label;
    std::function<std::string()> text;
    const char* error;
};

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.label;
}

class BrokenBrandFileTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenBrandFileTest, NoConfigurationResults)
{
    const OsTypeScope windows(Platform::kOsWindows);
    const BrandFile file(GetParam().text());
    try {
        const Brand::BrandConfig config(file.Path());
        ADD_FAILURE() << "made a configuration";
    } catch (const ESS::BaseException& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().error), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenBrandFileTest,
    ::testing::Values(
        BrokenCase{"ItemInNeitherSection", [] { return ReplaceLine(FullBrandIni(), "RedirectUri=", ""); },
                   "Brand item not found: RedirectUri"},
        BrokenCase{"NoBrandNamed", [] { return ReplaceLine(FullBrandIni(), "Brands=", "Brands=;;"); },
                   "No brands were specified."},
        BrokenCase{"EmptyDefaultBrand", [] { return ReplaceLine(FullBrandIni(), "DefaultBrand=", "DefaultBrand="); },
                   "!m_defaultBrandName.empty()"},
        BrokenCase{"NoAnalyticsId", [] { return ReplaceLine(FullBrandIni(), "AnalyticsId=", ""); },
                   "AnalyticsId for branding is not set"},
        BrokenCase{"EmptyClientSecret", [] { return ReplaceLine(FullBrandIni(), "ClientSecretWin=", "ClientSecretWin="); },
                   "!m_clientSecret.empty()"},
        BrokenCase{"DefaultLanguageNotListed",
                   [] {
                       return ReplaceLine(FullBrandIni(), "LngList={\"languages\": [{\"name\": \"English\"",
                                          R"(LngList={"languages": [{"name": "English", "code": "en", "layout": "us"}], "default": "fr"})");
                   },
                   "invalid default data in node `languages`"},
        BrokenCase{"NoLanguage",
                   [] {
                       return ReplaceLine(FullBrandIni(), "LngList={\"languages\": [{\"name\": \"English\"",
                                          R"(LngList={"languages": [], "default": "en"})");
                   },
                   "No language in node `languages`"},
        BrokenCase{"RegionListLongerThanCommon",
                   [] {
                       return ReplaceLine(FullBrandIni(), "LngList={\"languages\": [{\"name\": \"Deutsch\"",
                                          R"(LngList={"languages": [{"name": "a", "code": "a", "layout": "a"}, {"name": "b", "code": "b", "layout": "b"}, {"name": "c", "code": "c", "layout": "c"}], "default": "a"})");
                   },
                   "Region langList must be subarray of common langList"},
        BrokenCase{"MissingSection", [] { return ReplaceLine(FullBrandIni(), "[Publish]", "[Publish2]"); },
                   "Section not found, name Publish"},
        BrokenCase{"MissingRequiredItem", [] { return ReplaceLine(FullBrandIni(), "DefaultRingtone=", ""); },
                   "Item not found, name DefaultRingtone"},
        BrokenCase{"BadBool", [] { return ReplaceLine(FullBrandIni(), "Video=", "Video=yes"); }, "Video"},
        BrokenCase{"BadNumber", [] { return ReplaceLine(FullBrandIni(), "PublishToPort=", "PublishToPort=http"); },
                   "value 'http'"},
        BrokenCase{"BadJson", [] { return ReplaceLine(FullBrandIni(), "Data=", "Data={\"app1\": "); },
                   "JSON format is incorrect"},
        BrokenCase{"DuplicateSection", [] { return FullBrandIni() + "[Main]\nBrandId=3\n"; }, "Duplicate section"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.label); });

TEST(BrandConfigTest, LanguagesKeepTheFirstOfACode)
{
    const Brand::BrandLanguages languages(
        LR"({"languages": [{"name": "A", "code": "x", "layout": "1"}, {"name": "B", "code": "x", "layout": "2"}], "default": "x"})");
    ASSERT_EQ(languages.m_languages.size(), 1u);
    EXPECT_EQ(languages.m_languages.at(L"x").m_name, L"A");
}

TEST(BrandConfigTest, MissingFileIsAnIoError)
{
    const OsTypeScope windows(Platform::kOsWindows);
    EXPECT_THROW(Brand::BrandConfig(L"/no/such/brand.ini"), ESS::BaseException);
}

TEST(BrandConfigDeathTest, OtherOsTypeIsFatal)
{
    const OsTypeScope otherOs(Platform::kOsLinux);
    const BrandFile file(FullBrandIni());
    EXPECT_ASSERTION(Brand::BrandConfig(file.Path()), "Unknown OS type.");
}

TEST(BrandConfigDeathTest, UnknownBrandNameIsFatal)
{
    const OsTypeScope windows(Platform::kOsWindows);
    const BrandFile file(FullBrandIni());
    const Brand::BrandConfig config(file.Path());
    EXPECT_ASSERTION(config.GetBrandByName("Third"), "Brand not found in brands: Third");
}

TEST(BrandSubstTest, ReplaceAllSearchesOnAfterTheInsertedText)
{
    EXPECT_EQ(Brand::ReplaceAll(L"<a><a>", L"<a>", L"<a><a>"), L"<a><a><a><a>");
    EXPECT_EQ(Brand::ReplaceAll(L"abc", L"", L"x"), L"abc");
}

}  // namespace
