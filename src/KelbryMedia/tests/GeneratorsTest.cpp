#include <gtest/gtest.h>

#include <memory>

#include "ESS/tests/AssertionDeath.h"
#include "KelbryMedia/Generators.h"

namespace {

using namespace KelbryMedia;

int Drain(IGenerator& g, int limit)
{
    int n = 0;
    while (!g.End() && n < limit) {
        EXPECT_EQ(g.Next(), 0);
        ++n;
    }
    return n;
}

TEST(GeneratorsTest, SilenceOf20MsGives160SamplesThenEndsAndResetsToTheSameLength)
{
    GenSilence silence(20);
    EXPECT_EQ(Drain(silence, 1000), 160);
    EXPECT_TRUE(silence.End());
    EXPECT_ASSERTION(silence.Next(), "!End()");
    silence.Reset();
    EXPECT_EQ(Drain(silence, 1000), 160);
}

TEST(GeneratorsTest, EndlessSilenceNeverEnds)
{
    GenSilence silence(-1);
    EXPECT_EQ(Drain(silence, 100000), 100000);
}

TEST(GeneratorsTest, ALoopingProgramStartsAgainWithTheFirstAndAPlainOneEnds)
{
    for (bool loop : {false, true}) {
        ProgGenerator prog(loop);
        prog.Add(std::make_unique<GenSilence>(1));
        prog.Add(std::make_unique<GenSilence>(2));
        EXPECT_EQ(Drain(prog, 100), loop ? 100 : 24) << loop;
    }
}

TEST(GeneratorsTest, AddingAfterTheFirstSampleOrAnEndedGeneratorIsFatal)
{
    ProgGenerator prog(false);
    auto ended = std::make_unique<GenSilence>(0);
    EXPECT_ASSERTION(prog.Add(std::move(ended)), "!p->End()");
    EXPECT_ASSERTION(prog.Add(nullptr), "p != 0");
    prog.Add(std::make_unique<GenSilence>(1));
    prog.Next();
    EXPECT_ASSERTION(prog.Add(std::make_unique<GenSilence>(1)), "!m_started");
}

}  // namespace
