#include <gtest/gtest.h>

#include <string>

#include "AppTestSupport.h"
#include "AppUtils/ResourcesRouter.h"
#include "ESS/tests/AssertionDeath.h"
#include "NyLogV2/StandardTags.h"

namespace {

using AppUtils::ResourcesRouter;
using AppUtilsTest::TempFolder;

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

class ResourcesRouterTest : public ::testing::Test {
protected:
    ResourcesRouterTest() : m_router({":/brand", ":/", Q(m_folder.Path())})
    {
        AppUtilsTest::WriteFile(m_folder / "brand.ini", "from folder\n");
        AppUtilsTest::WriteFile(m_folder / "only-here.txt", "x\n");
    }

    TempFolder m_folder;
    ResourcesRouter m_router;
};

TEST_F(ResourcesRouterTest, FirstRootHoldingTheFileWins)
{
    EXPECT_EQ(m_router.GetPath(L"brand.ini", ResourcesRouter::All), ":/brand/brand.ini");
    EXPECT_EQ(m_router.GetPath(L"brand.ini", ResourcesRouter::Files), Q(m_folder / "brand.ini"));
    EXPECT_EQ(m_router.GetPath(L"root.txt", ResourcesRouter::Resources), "://root.txt");
    EXPECT_EQ(m_router.GetPath(L"only-here.txt", ResourcesRouter::Resources), "");
}

TEST_F(ResourcesRouterTest, AbsoluteTextsAreFilteredNotLookedFor)
{
    EXPECT_EQ(m_router.GetPath(L":/nothing.txt", ResourcesRouter::Files), "");
    EXPECT_EQ(m_router.GetPath(L":/nothing.txt", ResourcesRouter::Resources), ":/nothing.txt");
    EXPECT_EQ(m_router.GetPath(L"/no/such/folder", ResourcesRouter::All), "/no/such/folder");
    EXPECT_EQ(m_router.GetPath(L"qrc:///root.txt", ResourcesRouter::All), ":/root.txt");
}

TEST_F(ResourcesRouterTest, RecordsStayPendingWithoutLogNode)
{
    m_router.GetPath(L"brand.ini", ResourcesRouter::All);
    m_router.GetPath(L"missing.ini", ResourcesRouter::All);
    const std::vector<ResourcesRouter::Record>& records = m_router.PendingRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].m_text, L"ResourcesRouter paths: \n   :/brand\n   :/\n   " + m_folder.Path().wstring() + L"\n");
    EXPECT_EQ(records[1].m_text, L"GetPath \"brand.ini\" -> \":/brand/brand.ini\", search filter 3");
    EXPECT_EQ(records[2].m_text, L"GetPath \"missing.ini\" NOT FOUND, search filter 3");
    EXPECT_EQ(records[2].m_tag, &NyLogV2::TagWarning);
    EXPECT_NE(records[1].m_tag, &NyLogV2::TagWarning);
}

struct NormalizeCase {
    const char* in;
    const char* out;
};

class NormalizePathTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizePathTest, ResourceAndFileUrls)
{
    QString path = GetParam().in;
    ResourcesRouter::NormalizePath(path);
    EXPECT_EQ(path.toStdString(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Texts, NormalizePathTest,
                         ::testing::Values(NormalizeCase{"qrc:///brand", ":/brand"},
                                           NormalizeCase{"qrc:///a/qrc:///b", ":/a/:/b"},
                                           NormalizeCase{"x/qrc:///b", "x/qrc:///b"},
                                           NormalizeCase{"file:///opt/res", "/opt/res"},
                                           NormalizeCase{"file:///opt/a%20b", "/opt/a b"},
                                           NormalizeCase{"QRC:///brand", "QRC:///brand"},
                                           NormalizeCase{"relative/path", "relative/path"}),
                         [](const ::testing::TestParamInfo<NormalizeCase>& info) { return "Case" + std::to_string(info.index); });

TEST(ResourcesRouterSingletonDeathTest, SecondInitialisation)
{
    ResourcesRouter::Initialize({":/brand", ":/"});
    ResourcesRouter::Initialize({":/brand", ":/"});
    EXPECT_EQ(ResourcesRouter::Instance().Roots().size(), 2u);
    EXPECT_ASSERTION(ResourcesRouter::Initialize({":/brand", ":/x"}),
                     "0 && \"Second initialization of ResourcesRouter with different path set\"");
    EXPECT_ASSERTION(ResourcesRouter::Initialize({":/brand"}),
                     "0 && \"Second initialization of ResourcesRouter with different path set\"");
}

}  // namespace
