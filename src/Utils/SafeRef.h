#pragma once

#include <string>
#include <type_traits>

#include "ESS/Assert.h"
#include "Utils/ISafeRefOwner.h"
#include "Utils/SafeRefServer.h"

namespace Utils {

// A counted, non-owning reference: it never keeps its target alive, but the target refuses to
// die (ends the process) while any reference to it is counted. An empty reference costs nothing.
// T may be an interface that the target implements; the target then supplies its own
// SafeRefServer as owner.
template <class T>
class SafeRef final : public BaseSafeRef {
public:
    SafeRef() = default;

    SafeRef(const ISafeRefOwner* owner, T* p) : m_owner(owner), m_pIntf(p) { Take(); }

    // For a target whose class derives from SafeRefServer.
    explicit SafeRef(T* p) : m_owner(p), m_pIntf(p)
    {
        static_assert(std::is_base_of_v<ISafeRefOwner, T>, "the target must be its own owner");
        Take();
    }

    SafeRef(const SafeRef& other) : BaseSafeRef(), m_owner(other.m_owner), m_pIntf(other.m_pIntf) { Take(); }

    // From a reference to a derived class.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SafeRef(const SafeRef<U>& other) : m_owner(other.Owner()), m_pIntf(other.Get())
    {
        Take();
    }

    // The old target is released before the new one is taken: the reference keeps its address.
    SafeRef& operator=(const SafeRef& other)
    {
        Release();
        m_owner = other.m_owner;
        m_pIntf = other.m_pIntf;
        Take();
        return *this;
    }

    ~SafeRef() override { Release(); }

    T* operator->() const
    {
        ESS_ASSERT(m_pIntf);
        return m_pIntf;
    }

    T& operator*() const
    {
        ESS_ASSERT(m_pIntf);
        return *m_pIntf;
    }

    bool operator==(const SafeRef& other) const { return m_pIntf == other.m_pIntf; }

    bool IsEmpty() const { return m_pIntf == nullptr; }
    T* Get() const { return m_pIntf; }
    const ISafeRefOwner* Owner() const { return m_owner; }

    std::string Describe() const override { return "<unsupported>"; }

private:
    void Take()
    {
        if (m_owner != nullptr)
            m_owner->IncSafeRef(this);
    }

    void Release()
    {
        if (m_owner != nullptr)
            m_owner->DecSafeRef(this);
    }

    const ISafeRefOwner* m_owner = nullptr;
    T* m_pIntf = nullptr;
};

}  // namespace Utils
