#pragma once

#include <list>
#include <memory>

#include "ESS/Assert.h"
#include "Utils/IBasicInterface.h"
#include "Utils/ThreadContextChecker.h"

namespace Utils {

namespace detail {

// One side of a bond between a weak-reference host and a reference body.
class IWeakRef : public IBasicInterface {
public:
    // The other side (sender) is going away.
    virtual void Delete(const IWeakRef* sender) = 0;
};

}  // namespace detail

class WeakRefHost;

// A reference to a value that stays readable only while the host that issued it lives; reading it
// afterwards is a failed assertion "Valid()" instead of a call into a dead object. Copies share
// one body. While the host lives, the last copy must be released on the host's thread.
template <class T>
class WeakRef {
public:
    class Body final : public detail::IWeakRef {
    public:
        Body(detail::IWeakRef* owner, const T& value) : m_pOwner(owner), m_value(value) {}
        ~Body() override
        {
            if (m_pOwner != nullptr)
                m_pOwner->Delete(this);
        }

        void Delete(const detail::IWeakRef* sender) override
        {
            ESS_ASSERT(m_pOwner == sender);
            m_pOwner = nullptr;
        }

        bool Valid() const { return m_pOwner != nullptr; }
        const T& Value() const { return m_value; }

    private:
        detail::IWeakRef* m_pOwner;
        T m_value;
    };

    WeakRef() = default;

    // The value; an empty reference fails "m_body != 0", one whose host is gone "Valid()".
    const T& Value() const
    {
        ESS_ASSERT(m_body != 0);
        ESS_ASSERT(Valid());
        return m_body->Value();
    }
    bool Valid() const { return m_body && m_body->Valid(); }
    bool Empty() const { return !m_body; }

private:
    friend class WeakRefHost;
    explicit WeakRef(std::shared_ptr<Body> body) : m_body(std::move(body)) {}

    std::shared_ptr<Body> m_body;
};

// Issues weak references and invalidates them all when it dies. Lives, issues and dies on the
// thread that made it (a failed assertion "Current()" elsewhere).
class WeakRefHost final : public detail::IWeakRef {
public:
    WeakRefHost() = default;
    ~WeakRefHost() override;
    WeakRefHost(const WeakRefHost&) = delete;
    WeakRefHost& operator=(const WeakRefHost&) = delete;

    template <class T>
    WeakRef<T> Create(const T& value)
    {
        m_checker.AssertIfOn();
        auto body = std::make_shared<typename WeakRef<T>::Body>(this, value);
        m_binds.push_back(body.get());
        return WeakRef<T>(std::move(body));
    }

    // A body released while the host lives; one that is not listed is a failed assertion
    // "i != m_binds.end()".
    void Delete(const detail::IWeakRef* body) override;

private:
    ThreadContextChecker m_checker;
    std::list<detail::IWeakRef*> m_binds;
};

}  // namespace Utils
