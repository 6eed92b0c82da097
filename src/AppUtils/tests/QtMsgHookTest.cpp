#include <gtest/gtest.h>

#include <string>

#include "AppTestSupport.h"
#include "AppUtils/QtMsgHook.h"

namespace {

struct QtMsgCase {
    const char* label;
    const char* file;
    int line;
    const char* function;
    const char* category;
    const char* record;
};

void PrintTo(const QtMsgCase& c, std::ostream* os)
{
    *os << c.label;
}

class QtMsgRecordTest : public ::testing::TestWithParam<QtMsgCase> {};

TEST_P(QtMsgRecordTest, RecordText)
{
    const QtMsgCase& c = GetParam();
    const QMessageLogContext context(c.file, c.line, c.function, c.category);
    const Utils::QtMsgHandler::Msg msg{QtWarningMsg, &context, "text"};
    EXPECT_EQ(AppUtils::QtMsgRecordText(msg).toStdString(), c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Contexts, QtMsgRecordTest,
    ::testing::Values(QtMsgCase{"Bare", nullptr, 0, nullptr, nullptr, "text"},
                      QtMsgCase{"DefaultCategory", nullptr, 0, nullptr, "default", "text"},
                      QtMsgCase{"Everything", "qfile.cpp", 12, "void f()", "qt.core", "[qt.core] text @ qfile.cpp:12 void f()"},
                      QtMsgCase{"FunctionOnly", nullptr, 0, "g", "default", "text @ g"},
                      QtMsgCase{"FileOnly", "a.cpp", 3, nullptr, nullptr, "text @ a.cpp:3"}),
    [](const ::testing::TestParamInfo<QtMsgCase>& info) { return std::string(info.param.label); });

}  // namespace
