#pragma once

#include "ESS/Assert.h"
#include "Platform/WinImpl/Win32/Handle.h"

namespace Win32 {

// Owns one handle of type H and closes it with CloseFn. Not copyable.
template <class H, bool (*CloseFn)(H)>
class HWinObj {
public:
    HWinObj() = default;
    explicit HWinObj(H h) : m_h(h) {}
    HWinObj(const HWinObj&) = delete;
    HWinObj& operator=(const HWinObj&) = delete;

    // Closes any non-null handle, the failed-open value included (closing it does no harm).
    virtual ~HWinObj()
    {
        if (m_h != H()) {
            CloseFn(m_h);
            m_h = H();
        }
    }

    virtual bool Valid() const { return m_h != H(); }

    // The close call's result; false when there was nothing to close.
    virtual bool Close()
    {
        if (!Valid())
            return false;
        const bool result = CloseFn(m_h);
        m_h = H();
        return result;
    }

    operator H() const
    {
        ESS_ASSERT(Valid() && "Invalid HWINOBJ");
        return m_h;
    }

protected:
    H m_h{};
};

// A kernel handle for which the failed-open value also counts as empty.
class WinHandle : public HWinObj<HANDLE, &CloseHandle> {
public:
    using HWinObj::HWinObj;

    bool Valid() const override { return m_h != HANDLE() && m_h != InvalidHandle(); }
};

}  // namespace Win32
