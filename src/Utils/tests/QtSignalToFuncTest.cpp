#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QObject>

#include "ESS/tests/AssertionDeath.h"
#include "Utils/QtSignalToFunc.h"

namespace {

// Queued calls need an application object for the main thread's event processing.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "UtilsTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

TEST(QtSignalToFuncTest, RunsTheFunctionAfterTheEmitterReturned)
{
    App();
    QObject source;
    int calls = 0;
    Utils::QtSignalToFunc adapter(&source, "objectNameChanged", [&] { ++calls; });
    source.setObjectName("renamed");
    EXPECT_EQ(calls, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(QtSignalToFuncTest, AdapterHasOneSlotOfItsOwn)
{
    App();
    const QMetaObject& meta = Utils::QtSignalToFunc::staticMetaObject;
    EXPECT_STREQ(meta.className(), "Utils::QtSignalToFunc");
    EXPECT_EQ(meta.methodCount() - meta.methodOffset(), 1);
    EXPECT_EQ(meta.method(meta.methodOffset()).name(), QByteArray("OnAction"));
}

TEST(QtSignalToFuncTest, FunctionTypeIsRegisteredOnce)
{
    const int id = Utils::RegisterFunctionMetaType();
    EXPECT_NE(id, QMetaType::UnknownType);
    EXPECT_EQ(Utils::RegisterFunctionMetaType(), id);
    EXPECT_EQ(QMetaType::type("boost::function<void ()>"), id);
    EXPECT_TRUE(QMetaType::typeFlags(id).testFlag(QMetaType::MovableType));
}

TEST(QtSignalToFuncDeathTest, OverloadedNameIsRefused)
{
    EXPECT_ASSERTION(
        {
            QObject source;
            Utils::QtSignalToFunc adapter(&source, "destroyed", [] {});
        },
        "Duplicate method: destroyed");
}

TEST(QtSignalToFuncDeathTest, UnknownNameIsRefused)
{
    EXPECT_ASSERTION(
        {
            QObject source;
            Utils::QtSignalToFunc adapter(&source, "objectNameChange", [] {});
        },
        "Method not found: objectNameChange");
}

}  // namespace
