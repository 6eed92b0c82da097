#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "ESS/Assert.h"
#include "Platform/Base/TypeName.h"
#include "iCore/MsgBase.h"
#include "iCore/internal/TryDeletePointer.h"

namespace iCore {

// A message that calls one member function of its destination with a stored parameter.
// TDestPtr is a pointer to the destination's own class, TMemFn a member of that class taking one
// argument. A message that does not keep its parameter owns a raw pointer parameter and deletes
// the pointee; only a message that keeps it can be cloned (a timer's bound event).
template <class TDestPtr, class TMemFn, class TParam>
class MsgParam final : public MsgBase {
public:
    MsgParam(TDestPtr pDest, TMemFn fn, TParam param, bool keepParam)
        : MsgBase(pDest), m_pDest(pDest), m_fn(fn), m_param(std::move(param)), m_keepParam(keepParam)
    {
    }

    ~MsgParam() override
    {
        if constexpr (std::is_pointer_v<TParam> && std::is_object_v<std::remove_pointer_t<TParam>>) {
            if (!m_keepParam)
                Utils::Detail::TryDeletePointer::Do(m_param);
        }
    }

    void Execute() override
    {
        CheckDestination();
        Destination().SignatureCheck(Signature());
        TParam param(m_param);
        (m_pDest->*m_fn)(std::move(param));
    }

    std::unique_ptr<MsgBase> Clone() const override
    {
        ESS_ASSERT(m_keepParam);
        return std::make_unique<MsgParam>(m_pDest, m_fn, m_param, true);
    }

    std::string Describe() const override
    {
        return "Msg " + Platform::RawTypeName(typeid(TDestPtr)) + " param " +
               Platform::RawTypeName(typeid(TParam));
    }

private:
    TDestPtr m_pDest;
    TMemFn m_fn;
    TParam m_param;
    bool m_keepParam;
};

// A new message to pDest's fn with param; the parameter type is what the function takes.
template <class TDest, class TObj, class TArg, class TParam>
std::unique_ptr<MsgBase> MakeMsg(TDest* pDest, void (TObj::*fn)(TArg), TParam&& param, bool keepParam)
{
    using Param = std::decay_t<TArg>;
    return std::make_unique<MsgParam<TDest*, void (TObj::*)(TArg), Param>>(
        pDest, fn, Param(std::forward<TParam>(param)), keepParam);
}

}  // namespace iCore
