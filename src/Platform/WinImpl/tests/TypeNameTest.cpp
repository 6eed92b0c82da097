#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <string>
#include <vector>

#include "ESS/Exception.h"
#include "Platform/Base/TypeName.h"

namespace {

struct Plain {};
enum Color { kRed };
template <class T>
struct Box {};

TEST(TypeNameTest, StandardStringsHaveShortNames)
{
    EXPECT_EQ(Platform::PrettyTypeName(Platform::RawTypeName<std::string>()), "std::string");
    EXPECT_EQ(Platform::PrettyTypeName(Platform::RawTypeName<std::wstring>()), "std::wstring");
}

TEST(TypeNameTest, ClassNamesStayReadable)
{
    EXPECT_EQ(Platform::PrettyTypeName(Platform::RawTypeName<ESS::Exception>()), "ESS::Exception");
    EXPECT_EQ(Platform::RawTypeName<int>(), "int");
    EXPECT_EQ(Platform::PrettyTypeName(Platform::RawTypeName<Plain>()), "(anonymousnamespace)::Plain");
}

struct PrettyCase {
    const char* raw;
    const char* pretty;
};

void PrintTo(const PrettyCase&, std::ostream* os)
{
    *os << "raw name";
}

class PrettyTypeNameTest : public ::testing::TestWithParam<PrettyCase> {};

// Raw names in the form other compilers print them lose their keywords and blanks.
TEST_P(PrettyTypeNameTest, KeywordsAndBlanksAreRemoved)
{
    EXPECT_EQ(Platform::PrettyTypeName(GetParam().raw), GetParam().pretty);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PrettyTypeNameTest,
    ::testing::Values(PrettyCase{"class ESS::Exception", "ESS::Exception"},
                      PrettyCase{"struct Box<class A,enum B>", "Box<A,B>"},
                      PrettyCase{"std::map<int, std::vector<int> >", "std::map<int,std::vector<int>>"},
                      PrettyCase{"class Foo * __ptr64", "Foo*"},
                      PrettyCase{"subclass Foo", "subclassFoo"},
                      PrettyCase{"class class X", "X"},
                      PrettyCase{"std::enumerate<my_struct, struct_t>", "std::enumerate<my_struct,struct_t>"},
                      PrettyCase{"class::Inner", ":Inner"},
                      PrettyCase{"Box<struct", "Box<struct"},
                      PrettyCase{"class \xd0\x81\xd0\xb6 * __ptr64", "\xa8\xe6*"},
                      PrettyCase{"", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(TypeNameTest, TemplateInstancesLoseBlanks)
{
    EXPECT_EQ(Platform::PrettyTypeName(Platform::RawTypeName<std::map<int, std::vector<int>>>()),
              "std::map<int,std::vector<int,std::allocator<int>>,std::less<int>,"
              "std::allocator<std::pair<intconst,std::vector<int,std::allocator<int>>>>>");
}

}  // namespace
