#pragma once

#include <memory>
#include <string>
#include <typeinfo>

#include "Platform/Base/TypeName.h"
#include "iCore/MsgBase.h"

namespace iCore {

// A message that calls one member function of its destination without arguments. TDest is the
// destination's own class. Holds nothing but the destination, so it can always be cloned.
template <class TDest>
class MsgSimple final : public MsgBase {
public:
    using Fn = void (TDest::*)();

    MsgSimple(TDest* pDest, Fn fn) : MsgBase(pDest), m_pDest(pDest), m_fn(fn) {}

    void Execute() override
    {
        CheckDestination();
        Destination().SignatureCheck(Signature());
        (m_pDest->*m_fn)();
    }

    std::unique_ptr<MsgBase> Clone() const override { return std::make_unique<MsgSimple>(m_pDest, m_fn); }

    // "Msg " + the destination pointer's type.
    std::string Describe() const override { return "Msg " + Platform::RawTypeName(typeid(TDest*)); }

private:
    TDest* m_pDest;
    Fn m_fn;
};

}  // namespace iCore
