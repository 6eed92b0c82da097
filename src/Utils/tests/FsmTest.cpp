/*
 * Checks Utils::Fsm, whose rows map an event type and a source state to a target and an optional
 * handler, using a four-state enum and two event types. Recorder builds machines whose
 * no-transition callback logs event names and whose state-change callback logs (from, to) pairs,
 * so each test can see every switch. All rows are added before the first DoEvent. kMisuses lists
 * calls that must stop the process with a given assertion text; each runs as a death test through
 * EXPECT_ASSERTION.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ESS/tests/AssertionDeath.h"
#include "Utils/Fsm.h"

namespace {

enum class S { A = 0, B = 1, C = 2, D = 3 };

// Rows are keyed by the dynamic event type, so EvX and EvY are separate keys and a bare Ev matches
// no row (see BareBaseEvent).
struct Ev : Utils::FsmBaseEvent {};
struct EvX : Ev {};
struct EvY : Ev {};

using Machine = Utils::Fsm<Ev, S>;
using Spec = Utils::FsmSpecState;

struct Recorder {
    std::vector<std::pair<S, S>> changes;
    std::vector<std::wstring> missed;

    // The callbacks capture this, so the Recorder must stay alive and in place for as long as the
    // returned machine is used.
    Machine Make(S initial)
    {
        return Machine(
            initial, [this](const Ev& e) { missed.push_back(e.ToString()); },
            [this](const S& from, const S& to) { changes.emplace_back(from, to); });
    }
};

// Both row orders: the exact state wins over "_AnyState_" whatever the order.
class FsmScoreTest : public ::testing::TestWithParam<bool> {};

TEST_P(FsmScoreTest, ExactStateBeatsAnyState)
{
    // Starting in A the exact row applies and leads to B; starting in D only the _AnyState_ row
    // applies and leads to C.
    for (S start : {S::A, S::D}) {
        Recorder r;
        Machine m = r.Make(start);
        if (GetParam()) {
            // Empty braces give the row no handler.
            m.Add<EvX>(S::A, S::B, {});
            m.Add<EvX>(Spec::_AnyState_, S::C, {});
        } else {
            m.Add<EvX>(Spec::_AnyState_, S::C, {});
            m.Add<EvX>(S::A, S::B, {});
        }
        m.DoEvent(EvX());
        EXPECT_EQ(m.GetState(), start == S::A ? S::B : S::C);
        // Exactly one switch, and it starts from the start state.
        ASSERT_EQ(r.changes.size(), 1u);
        EXPECT_EQ(r.changes[0].first, start);
    }
}

INSTANTIATE_TEST_SUITE_P(RowOrders, FsmScoreTest, ::testing::Bool());

TEST(FsmTest, EventWithoutRowGoesToNoTransitionOnly)
{
    Recorder r;
    Machine m = r.Make(S::A);
    // The only row is for EvX from B, so EvY has no row at all.
    m.Add<EvX>(S::B, S::C, {});
    m.DoEvent(EvY());
    EXPECT_EQ(m.GetState(), S::A);
    EXPECT_TRUE(r.changes.empty());
    // The missed event is reported by its ToString text, the bare type name.
    EXPECT_EQ(r.missed, std::vector<std::wstring>{L"EvY"});
}

TEST(FsmTest, HandlerRunsInOldStateThenFixedTargetIsEntered)
{
    Recorder r;
    Machine m = r.Make(S::A);
    S seen = S::D;
    // The handler still sees A, because a fixed target is entered only after the handler returns.
    m.Add<EvX>(S::A, S::B, [&](const EvX&) { seen = m.GetState(); });
    m.Add<EvY>(S::B, S::B, [&](const Ev&) { seen = S::C; });
    m.DoEvent(EvX());
    EXPECT_EQ(seen, S::A);
    EXPECT_EQ(m.GetState(), S::B);
    // A target equal to the current state runs the handler without a state change.
    m.DoEvent(EvY());
    EXPECT_EQ(seen, S::C);
    // Still only the A to B switch; the B to B row recorded nothing.
    EXPECT_EQ(r.changes.size(), 1u);
}

TEST(FsmTest, DynamicHandlerChangesStateWhileRunning)
{
    Recorder r;
    Machine m = r.Make(S::A);
    std::size_t changesInHandler = 0;
    m.Add<EvX>(S::A, Spec::_DynamicState_, [&](const Ev&) {
        m.SetState(S::D);
        // SetState reports the switch at once, so the recorder already holds one change inside the
        // handler.
        changesInHandler = r.changes.size();
    });
    m.DoEvent(EvX());
    EXPECT_EQ(changesInHandler, 1u);
    EXPECT_EQ(m.GetState(), S::D);
    // After the handler returns, the machine adds no second change of its own.
    EXPECT_EQ(r.changes, (std::vector<std::pair<S, S>>{{S::A, S::D}}));
}

TEST(FsmTest, SetOfTargetsAllowsAnyOfThem)
{
    Recorder r;
    Machine m = r.Make(S::A);
    // With a set of targets the handler must choose one of them itself; C is in {B, C}.
    m.Add<EvX>(S::A, Machine::State{S::B, S::C}, [&](const Ev&) { m.SetState(S::C); });
    m.DoEvent(EvX());
    EXPECT_EQ(m.GetState(), S::C);
}

TEST(FsmTest, EventTexts)
{
    EXPECT_EQ(EvX().ToString(), L"EvX");
    EXPECT_EQ(EvX().ToJson(), L"{\"typename\":\"EvX\"}");
    // Gives the enumerator's name as narrow text.
    EXPECT_EQ(Utils::FsmEnumToString(Spec::_SameState_), "_SameState_");
}

struct FsmMisuse {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture. Those that need the machine
    // inside a handler reach it through a function-local static pointer.
    void (*misuse)();
    const char* message;
};

void PrintTo(const FsmMisuse& c, std::ostream* os) { *os << c.name; }

void Noop(const Ev&) {}

const FsmMisuse kMisuses[] = {
    {"DuplicateAnyStateRow",
     [] {
         Machine m(S::A, {}, {});
         m.Add<EvX>(Spec::_AnyState_, S::B, Noop);
         // A second _AnyState_ row for the same event asserts. The message names the event with
         // its anonymous-namespace qualification.
         m.Add<EvX>(Spec::_AnyState_, S::C, Noop);
     },
     "Dublicate [ev, state] as [(anonymous namespace)::EvX, _AnyState_]"},
    {"AddAfterFirstEvent",
     [] {
         Machine m(S::A, {}, {});
         m.Add<EvX>(S::A, S::B, Noop);
         m.DoEvent(EvX());
         // The first DoEvent closes the table, so a later Add asserts.
         m.Add<EvY>(S::A, S::B, Noop);
     },
     "!m_closed"},
    {"SetStateFromFixedTargetHandler",
     [] {
         static Machine* pm = nullptr;
         Machine m(S::A, {}, {});
         pm = &m;
         // A fixed target B does not permit the handler to switch to C.
         m.Add<EvX>(S::A, S::B, [](const Ev&) { pm->SetState(S::C); });
         m.DoEvent(EvX());
     },
     "m_callEndState->CanSwitchTo(newState)"},
    {"EventFromInsideHandler",
     [] {
         static Machine* pm = nullptr;
         Machine m(S::A, {}, {});
         pm = &m;
         // DoEvent is not re-entrant; an event raised from a handler asserts.
         m.Add<EvX>(S::A, S::B, [](const Ev&) { pm->DoEvent(EvY()); });
         m.DoEvent(EvX());
     },
     "FSM recursive!"},
    {"BareBaseEvent",
     [] {
         Machine m(S::A, {}, {});
         m.Add<EvX>(S::A, S::B, Noop);
         m.DoEvent(Ev());
     },
     "evType != typeid(TEvent).name()"},
    {"NoTable",
     [] {
         Machine m(S::A, {}, {});
         m.DoEvent(EvX());
     },
     "m_tables.Size() > 0"},
    {"AnyStateAsTarget",
     [] {
         Machine m(S::A, {}, {});
         // _AnyState_ may appear only as a source, never as a target.
         m.Add<EvX>(S::A, Spec::_AnyState_, Noop);
     },
     "end.SpecState() != FsmSpecState::_AnyState_"},
    {"SameStateAsSource",
     [] {
         Machine m(S::A, {}, {});
         // Of the special values, only _AnyState_ is accepted as a source.
         m.Add<EvX>(Spec::_SameState_, S::B, Noop);
     },
     "begin.SpecState() == FsmSpecState::_AnyState_"},
    {"SetOfStatesAsSource",
     [] {
         Machine m(S::A, {}, {});
         // A source must be one state, not a set.
         m.Add<EvX>(Machine::State{S::A, S::B}, S::C, Noop);
     },
     "begin.FsmStateSingle()"},
    // Rows only ever go into the first table: any other number names a table without rows.
    {"TableWithoutRows",
     [] {
         Machine m(S::A, {}, {});
         m.Add<EvX>(S::A, S::B, Noop);
         m.DoEvent(EvX(), Utils::FsmTable(1));
     },
     "!t.IsEmpty()"},
    {"SetOfTargetsLeftUnchosen",
     [] {
         Machine m(S::A, {}, {});
         m.Add<EvX>(S::A, Machine::State{S::B, S::C}, Noop);
         // The handler picks no target, so after it returns the state A is not in {B, C}.
         m.DoEvent(EvX());
     },
     "e.StateIn( GetState() )"},
    {"NegativeTable",
     [] {
         Machine m(S::A, {}, {});
         m.Add<EvX>(S::A, S::B, Noop);
         m.DoEvent(EvX(), Utils::FsmTable(-1));
     },
     "m_index >= 0"},
    {"SpecialValueOutOfRange", [] { Machine::State s(static_cast<Spec>(3)); }, "v >= 0 && v <= 2"},
};

class FsmMisuseTest : public ::testing::TestWithParam<FsmMisuse> {};

TEST_P(FsmMisuseTest, IsFatal) { EXPECT_ASSERTION(GetParam().misuse(), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(Misuses, FsmMisuseTest, ::testing::ValuesIn(kMisuses),
                         [](const ::testing::TestParamInfo<FsmMisuse>& info) { return info.param.name; });

}  // namespace
