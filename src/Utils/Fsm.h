#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ESS/Assert.h"
#include "Utils/ManagedList.h"

namespace Utils {

// Ends of a transition that stand for no single state.
enum class FsmSpecState {
    _AnyState_ = 0,      // from-state only: the row applies in every state
    _DynamicState_ = 1,  // to-state only: the handler decides
    _SameState_ = 2,     // to-state only: the state must not change
};

// "_AnyState_", "_DynamicState_", "_SameState_"; any other value is a broken invariant.
std::string FsmEnumToString(FsmSpecState s);
void VerifyFsmEnum(FsmSpecState s);

// The readable name of a type ("SessTranspLayer::StlConnectionImpl::EvErr").
std::string FsmTypeName(const std::type_info& type);

// Root of every event type; an event is identified by its dynamic type.
class FsmBaseEvent {
public:
    // The type name after its last "::".
    virtual std::wstring ToString() const;
    // {"typename":"<ToString()>"}
    virtual std::wstring ToJson() const;
    virtual ~FsmBaseEvent() = default;
};

// Which of the machine's transition tables an event is run against.
class FsmTable {
public:
    explicit FsmTable(int index = 0) : m_index(index) {}
    int Index() const
    {
        ESS_ASSERT(m_index >= 0);
        return m_index;
    }

private:
    int m_index;
};

// A state machine fed with typed events. Its owner adds rows (event type, from, to, handler) once,
// before the first event; each event runs the best matching row of the current state: an exact
// state beats "_AnyState_", and the earlier row wins a tie. Handlers run in the old state; a fixed
// target is entered after the handler returns. An event without a row goes to the no-transition
// function. Misuse is a failed assertion. One thread; no events from inside a handler.
template <class EvBase, class St>
class Fsm {
public:
    using NoTransitionFn = std::function<void(const EvBase&)>;
    using StateChangeFn = std::function<void(const St& from, const St& to)>;
    using StateNameFn = std::function<std::string(const St&)>;

    // One end of a transition: a special state, or one state, or any one of a set of states.
    class State {
    public:
        State(FsmSpecState special) : m_isSpec(true), m_spec(special) { VerifyFsmEnum(special); }
        State(const St& st) : m_fsmStates{st} {}
        State(std::initializer_list<St> states) : m_fsmStates(states) {}

        bool IsSpec() const { return m_isSpec; }
        FsmSpecState SpecState() const
        {
            ESS_ASSERT(m_isSpec);
            return m_spec;
        }
        bool FsmStateSingle() const { return !m_isSpec && m_fsmStates.size() == 1; }
        const St& FsmState() const
        {
            ESS_ASSERT(FsmStateSingle());
            return m_fsmStates.front();
        }
        bool StateIn(const St& st) const
        {
            ESS_ASSERT(!m_fsmStates.empty());
            for (const St& s : m_fsmStates) {
                if (s == st)
                    return true;
            }
            return false;
        }
        // What SetState may choose while a handler of a row with this target runs.
        bool CanSwitchTo(const St& st) const
        {
            if (m_isSpec)
                return m_spec == FsmSpecState::_DynamicState_;
            return m_fsmStates.size() > 1 && StateIn(st);
        }
        bool operator==(const State& other) const
        {
            return m_isSpec == other.m_isSpec && (!m_isSpec || m_spec == other.m_spec) &&
                   m_fsmStates == other.m_fsmStates;
        }
        std::string ToString(const StateNameFn& nameFn) const
        {
            if (m_isSpec)
                return FsmEnumToString(m_spec);
            if (m_fsmStates.size() == 1)
                return StateText(m_fsmStates.front(), nameFn);
            std::string text = "{";
            for (const St& s : m_fsmStates)
                text += (text.size() > 1 ? ", " : "") + StateText(s, nameFn);
            return text + "}";
        }

    private:
        bool m_isSpec = false;
        FsmSpecState m_spec = FsmSpecState::_AnyState_;
        std::vector<St> m_fsmStates;
    };

    // One row of a table.
    class IDir {
    public:
        virtual ~IDir() = default;
        virtual const State& Begin() const = 0;
        virtual const State& End() const = 0;
        virtual std::type_index EventType() const = 0;
        virtual bool IsAnyEvent() const = 0;
        virtual void Call(const EvBase& ev) = 0;
    };

    template <class Ev>
    class Dir final : public IDir {
    public:
        // begin: "_AnyState_" or one state; end: anything but "_AnyState_".
        Dir(const State& begin, const State& end, std::function<void(const Ev&)> handler)
            : m_begin(begin), m_end(end), m_handler(std::move(handler))
        {
            if (begin.IsSpec())
                ESS_ASSERT(begin.SpecState() == FsmSpecState::_AnyState_);
            else
                ESS_ASSERT(begin.FsmStateSingle());
            if (end.IsSpec())
                ESS_ASSERT(end.SpecState() != FsmSpecState::_AnyState_);
        }
        const State& Begin() const override { return m_begin; }
        const State& End() const override { return m_end; }
        std::type_index EventType() const override { return typeid(Ev); }
        bool IsAnyEvent() const override { return false; }
        void Call(const EvBase& ev) override
        {
            if (m_handler)
                m_handler(static_cast<const Ev&>(ev));
        }

    private:
        State m_begin;
        State m_end;
        std::function<void(const Ev&)> m_handler;
    };

    Fsm(const St& initial, NoTransitionFn noTransition, StateChangeFn stateChange, StateNameFn stateName = {})
        : m_state(initial), m_stateChange(std::move(stateChange)), m_noTransition(std::move(noTransition)),
          m_stateName(std::move(stateName))
    {
    }
    Fsm(const Fsm&) = delete;
    Fsm& operator=(const Fsm&) = delete;

    // A row for events of type Ev; an empty handler does nothing. A handler may take the event
    // base instead of Ev.
    template <class Ev>
    void Add(const State& from, const State& to, std::function<void(const Ev&)> handler)
    {
        static_assert(std::is_base_of_v<EvBase, Ev>);
        ESS_ASSERT(!m_closed);
        if (m_tables.Size() == 0)
            m_tables.Add(new Table(true, false));
        Table& t = *m_tables.Back();
        auto row = std::make_unique<Dir<Ev>>(from, to, std::move(handler));
        for (std::size_t i = 0; i < t.Size(); ++i) {
            if (t[i]->EventType() == std::type_index(typeid(Ev)) && t[i]->Begin() == from)
                ESS_HALT("Dublicate [ev, state] as [" + FsmTypeName(typeid(Ev)) + ", " + from.ToString(m_stateName) +
                         "]");
        }
        t.Add(row.release());
    }

    void DoEvent(const EvBase& ev, const FsmTable& table = FsmTable(0))
    {
        if (m_callEndState)
            ESS_HALT("FSM recursive!");
        if (!m_closed) {
            ESS_ASSERT(m_tables.Size() > 0);
            m_closed = true;
        }
        const std::type_index evType(typeid(ev));
        ESS_ASSERT_TEXT(evType != std::type_index(typeid(EvBase)), "evType != typeid(TEvent).name()");
        // A table number past the tables made names a table without rows.
        const std::size_t index = static_cast<std::size_t>(table.Index());
        ESS_ASSERT_TEXT(index < m_tables.Size() && m_tables[index]->Size() != 0, "!t.IsEmpty()");
        Table& t = *m_tables[index];

        IDir* best = nullptr;
        int bestScore = 0;
        for (std::size_t i = 0; i < t.Size() && bestScore < 4; ++i) {
            const int score = Score(*t[i], evType);
            if (score > bestScore) {
                bestScore = score;
                best = t[i];
            }
        }
        if (best == nullptr) {
            if (m_noTransition)
                m_noTransition(ev);
            return;
        }

        const St prevState = m_state;
        m_callEndState.emplace(best->End());
        struct ClearOnExit {
            std::optional<State>& end;
            ~ClearOnExit() { end.reset(); }
        } clear{m_callEndState};
        best->Call(ev);
        const State end = *m_callEndState;
        m_callEndState.reset();

        if (end.IsSpec()) {
            if (end.SpecState() == FsmSpecState::_SameState_)
                ESS_ASSERT(GetState() == prevState);
        } else if (end.FsmStateSingle()) {
            ESS_ASSERT(GetState() == prevState);
            SetState(end.FsmState());
        } else {
            ESS_ASSERT_TEXT(end.StateIn(GetState()), "e.StateIn( GetState() )");
        }
    }

    void SetState(const St& newState)
    {
        if (m_callEndState)
            ESS_ASSERT(m_callEndState->CanSwitchTo(newState));
        if (newState == m_state)
            return;
        const St old = m_state;
        m_state = newState;
        if (m_stateChange)
            m_stateChange(old, newState);
    }

    const St& GetState() const { return m_state; }

    // A state as the machine's own messages show it: through the name function, else its number.
    static std::string StateText(const St& s, const StateNameFn& nameFn)
    {
        if (nameFn)
            return nameFn(s);
        if constexpr (std::is_enum_v<St> || std::is_integral_v<St>)
            return std::to_string(static_cast<long long>(s));
        else
            return std::to_string(s.CastToInt());
    }

private:
    using Table = ManagedList<IDir>;

    int Score(const IDir& row, const std::type_index& evType) const
    {
        bool anyState = false;
        if (row.Begin().IsSpec())
            anyState = true;
        else if (!(row.Begin().FsmState() == m_state))
            return 0;
        if (!row.IsAnyEvent() && row.EventType() != evType)
            return 0;
        if (row.IsAnyEvent())
            return anyState ? 1 : 2;
        return anyState ? 3 : 4;
    }

    St m_state;
    bool m_closed = false;
    StateChangeFn m_stateChange;
    NoTransitionFn m_noTransition;
    ManagedList<Table> m_tables{true, false};
    std::optional<State> m_callEndState;
    StateNameFn m_stateName;
};

}  // namespace Utils
