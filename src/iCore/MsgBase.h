#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "Utils/SafeRef.h"
#include "iCore/MsgObjectBase.h"
#include "iCore/internal/MsgMemory.h"

namespace iCore {

// One unit of work addressed to one message object and run on that object's thread. Made on any
// thread; from MsgThread::PutMsg on it belongs to the destination's thread.
class MsgBase {
public:
    // Counts a reference to the destination and records its check signature.
    explicit MsgBase(MsgObjectBase* pObject);

    virtual void Execute() = 0;
    virtual ~MsgBase();
    // A fresh message equal to this one (only for messages that keep their parameter).
    virtual std::unique_ptr<MsgBase> Clone() const = 0;
    // "Msg " + destination type + " param " + parameter type, for diagnostics.
    virtual std::string Describe() const = 0;

    MsgBase(const MsgBase&) = delete;
    MsgBase& operator=(const MsgBase&) = delete;

    // Made on one thread and deleted on another: the memory is recycled instead of going through
    // the poster's heap arena each time.
    static void* operator new(std::size_t size) { return detail::AllocateMsgMemory(size); }
    static void operator delete(void* p, std::size_t size) noexcept { detail::FreeMsgMemory(p, size); }
    static void* operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
    // The unsized form: clang declares the sized global one only with -fsized-deallocation.
    static void operator delete(void* p, std::size_t /*size*/, std::align_val_t align) noexcept
    {
        ::operator delete(p, align);
    }

    // The destination's destruction from another thread must not have begun.
    void CheckDestination() const;
    bool IsDestinationTo(const MsgObjectBase* pObject) const;

protected:
    MsgObjectBase& Destination() const { return *m_destination; }
    std::int32_t Signature() const { return m_signature; }

private:
    Utils::SafeRef<MsgObjectBase> m_destination;
    std::int32_t m_signature;
};

}  // namespace iCore
