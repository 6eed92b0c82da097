#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "AppTestSupport.h"
#include "AppUtils/AppBuildInfo.h"
#include "AppUtils/AppVersion.h"
#include "ESS/tests/AssertionDeath.h"
#include "Utils/LexicalCast.h"

namespace {

AppUtils::BuildInfo Record(const std::string& version, std::uint32_t revision, std::uint32_t ci, const std::string& tag)
{
    AppUtils::BuildInfo info;
    info.m_appName = "Voxmere";
    info.m_brandName = "Kelbry";
    info.m_versionText = version;
    info.m_buildTag = tag;
    info.m_buildHost = "builder";
    info.m_sourceRevision = std::string(40, 'a');
    info.m_branch = "release/" + version;
    info.m_revisionNumber = revision;
    info.m_ciBuildNumber = ci;
    info.m_buildDateTime = "Feb  7 2024 13:45:10";
    info.m_buildServerUrl = "https://ci.test";
    return info;
}

TEST(AppBuildInfoTest, DeveloperBuild)
{
    const AppUtils::AppBuildInfo info(Record("1.2.3", 45, 0, "job/Brand=Kelbry,OS=Linux"));
    EXPECT_EQ(info.GetVersion(), "1.2.3.45");
    EXPECT_EQ(info.GetBuildDescription(), "Dev:job/Brand=Kelbry,OS=Linux@builder");
    EXPECT_EQ(info.GetBuildUrl(), "");
    EXPECT_EQ(info.GetFullInfo(false), "Voxmere (Brand: Kelbry) ver. 1.2.3.45 (build Feb  7 2024 13:45:10 "
                                       "Dev:job/Brand=Kelbry,OS=Linux@builder; git release/1.2.3 " +
                                           std::string(40, 'a') + ")");
}

TEST(AppBuildInfoTest, CiBuild)
{
    const AppUtils::AppBuildInfo info(Record("1.2.3", 45, 7, "job"));
    EXPECT_EQ(info.GetBuildDescription(), "CI:job.7@builder");
    EXPECT_EQ(info.GetBuildUrl(), "https://ci.test/job/job/7/");
}

TEST(AppBuildInfoTest, CiBuildWithoutTag)
{
    const AppUtils::AppBuildInfo info(Record("1.2.3", 45, 7, ""));
    EXPECT_EQ(info.GetBuildDescription(), "CI:.7@builder");
    EXPECT_EQ(info.GetBuildUrl(), "");
}

TEST(AppBuildInfoTest, PlaceholdersWithoutTranslation)
{
    const AppUtils::AppBuildInfo info(Record("1.2.3", 45, 0, "job"));
    EXPECT_EQ(info.GetFullInfo(true).rfind("<ProgramName> (Brand: <BrandName>) ver. 1.2.3.45", 0), 0u);
}

// The constants written by the configure step.
TEST(AppBuildInfoTest, ThisBuild)
{
    const AppUtils::AppBuildInfo info;
    const AppUtils::BuildInfo& record = info.Record();
    EXPECT_TRUE(std::regex_match(info.GetVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")));
    EXPECT_TRUE(std::regex_match(record.m_sourceRevision, std::regex("[0-9a-f]{40}")));
    EXPECT_EQ(record.m_branch, "release/" + record.m_versionText);
    EXPECT_NE(record.m_buildTag.find("/Brand=" + record.m_brandName + ",OS=Linux"), std::string::npos);
    EXPECT_FALSE(record.m_buildHost.empty());
}

TEST(AppVersionTest, FourNumbers)
{
    const AppUtils::AppVersion version("1.22.333.4444");
    EXPECT_EQ(version.m_major, 1);
    EXPECT_EQ(version.m_minor, 22);
    EXPECT_EQ(version.m_patch, 333);
    EXPECT_EQ(version.m_build, 4444);
    EXPECT_THROW(AppUtils::AppVersion("1.2.3"), AppUtils::AppVersion::BadVersion);
    EXPECT_THROW(AppUtils::AppVersion("1.2.3.4.5"), AppUtils::AppVersion::BadVersion);
    EXPECT_THROW(AppUtils::AppVersion("1.2.x.4"), BadLexicalCast);
}

TEST(AppBuildInfoDeathTest, VersionWithTwoDotsIsFatal)
{
    EXPECT_ASSERTION(AppUtils::AppBuildInfo(Record("1.2", 45, 0, "job")), "Can't parse app version '1.2.45'; Bad parsed size!");
}

TEST(AppBuildInfoDeathTest, VersionWithFourDotsIsFatal)
{
    EXPECT_ASSERTION(AppUtils::AppBuildInfo(Record("1.2.3.4", 45, 0, "job")), "Can't parse app version '1.2.3.4.45'; Bad parsed size!");
}

TEST(AppBuildInfoTest, VersionFolder)
{
    EXPECT_EQ(AppUtils::AppendVersionFolder("/data/CrashReports", "1.0.0.78"), "/data/CrashReports/1.0.0.78");
}

}  // namespace
