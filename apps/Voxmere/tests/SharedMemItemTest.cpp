/*
 * Runs the SharedMemTranspTest item as two engine processes, a server and a client, attached to
 * one shared-memory name. The fixture sets debug mode and a short statistics period before any
 * child starts, and Item launches one side by its server flag and name. The tests poll the
 * children's output and the sandbox logs with timeouts, then end the client with a key and check
 * both exit codes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include <unistd.h>

#include "ProgramSandbox.h"
#include "Platform/Base/Abort.h"
#include "ProtoTestSupport.h"

// The item "SharedMemTranspTest" run by two engine processes against each other.
namespace {

using VoxmereTest::ProgramSandbox;

// Counts matches that do not overlap, because each search resumes after the previous match: "aaaa"
// holds "aa" twice.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++n;
    return n;
}

class TranspTestItemTest : public ::testing::Test {
protected:
    TranspTestItemTest()
    {
        // "/entry" selects an item only in debug mode; the logs are then plain.
        m_sandbox.WriteFile("debug.mode", "");
        // The statistics line every 300 ms, not every 15 s.
        ::setenv("VX_SHM_TEST_STATS_MS", "300", 1);
    }
    // Removes the variable again, so later tests in the same run get the default period.
    ~TranspTestItemTest() override { ::unsetenv("VX_SHM_TEST_STATS_MS"); }

    // The flag is passed as text for the item to cast to a bool. "yes" fails that cast, as
    // WrongParameters checks.
    std::unique_ptr<VoxmereTest::Child> Item(const std::string& isServer, const std::string& name)
    {
        return m_sandbox.Start({"/entry", "SharedMemTranspTest", isServer, name});
    }

    // The process id keeps this memory name apart from the one used by another test process
    // running at the same time.
    const std::string m_name = "vx-item-test-" + std::to_string(::getpid());
    ProgramSandbox m_sandbox;
};

TEST_F(TranspTestItemTest, TwoProcessesExchangeNumberedPacketsUntilAKeyIsPressed)
{
    auto server = Item("1", m_name);
    // The client starts only after the server has logged its protocol and printed its first, empty
    // statistics line.
    ASSERT_TRUE(ProtoTest::WaitUntil([&] { return m_sandbox.Logs().find("R.Test.proto") != std::string::npos; }, 20000));
    // Alone, the server has neither received nor sent a packet.
    ASSERT_TRUE(server->WaitStdout("recv (empty); send (empty)\n", 5000));
    auto client = Item("false", m_name);
    ASSERT_TRUE(client->WaitStdout("state: Connected\n"));
    ASSERT_TRUE(server->WaitStdout("state: Connected\n"));
    // Each side has received a number of packets, in order.
    ASSERT_TRUE(ProtoTest::WaitUntil(
        [&] {
            const std::string logs = m_sandbox.Logs();
            // Requires at least five dispatched requests and five dispatched responses, counted in
            // the sandbox logs.
            return Count(logs, "Dispatch to 'default'[0]; PACKET req cmd = 0 [TestPacket] contextToDispatch = 1") >= 5 &&
                   Count(logs, "Dispatch to 'default'[0]; PACKET resp cmd = 0 [TestPacket] contextToDispatch = 1") >= 5;
        },
        30000));

    // Both sides' statistics count what went each way.
    const std::regex stats("recv packets ([0-9]+), size [0-9.]+[KMGTP]?; send packets ([0-9]+), size [0-9.]+[KMGTP]?\n");
    for (const auto* side : {server.get(), client.get()}) {
        EXPECT_TRUE(ProtoTest::WaitUntil([&] {
            const std::string out = side->Stdout();
            for (auto it = std::sregex_iterator(out.begin(), out.end(), stats); it != std::sregex_iterator(); ++it)
                if (std::stoi((*it)[1]) >= 5 && std::stoi((*it)[2]) >= 5)
                    return true;
            return false;
        }, 10000)) << side->Stdout();
    }

    // A key ends the client; the server then sees the disconnect and also ends, both with exit
    // code 0.
    client->WriteStdin("q");
    EXPECT_EQ(client->Wait(), 0);
    EXPECT_EQ(server->Wait(), 0);
    EXPECT_TRUE(server->WaitStdout("state: Disconnected; Disc by header value\n"));
    // Neither side reported a packet number out of sequence.
    EXPECT_EQ(server->Stdout().find("Recv wrong num"), std::string::npos) << server->Stdout();
    EXPECT_EQ(client->Stdout().find("Recv wrong num"), std::string::npos) << client->Stdout();
}

TEST_F(TranspTestItemTest, ClientWithoutServerEnds)
{
    auto client = Item("0", m_name + "-none");
    ASSERT_EQ(client->Wait(), 0);
    // rfind at position 0 can match only at the start, so the output must begin with this error.
    EXPECT_EQ(client->Stdout().rfind("state: Error; unable to attach to memory, name '" + m_name + "-none': ", 0), 0u)
        << client->Stdout();
}

TEST_F(TranspTestItemTest, WrongParameters)
{
    auto one = m_sandbox.Start({"/entry", "SharedMemTranspTest", "1"});
    ASSERT_EQ(one->Wait(), 0);
    EXPECT_EQ(one->Stdout(), "usage: boolIsServer memName\n");

    auto badBool = Item("yes", m_name);
    // An uncaught cast exception ends the item with the platform's fatal exit code.
    ASSERT_EQ(badBool->Wait(), Platform::kFatalEndExitCode);
    EXPECT_NE(badBool->Stderr().find("Halt on unexpected exception"), std::string::npos) << badBool->Stderr();
    EXPECT_NE(badBool->Stderr().find("Can't cast"), std::string::npos) << badBool->Stderr();
}

}  // namespace
