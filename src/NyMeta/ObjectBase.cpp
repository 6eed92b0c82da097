#include "NyMeta/ObjectBase.h"

#include <typeinfo>

#include "ESS/Assert.h"
#include "NyMeta/Info.h"
#include "NyMeta/MetaDispatcher.h"
#include "NyMeta/NyMetaToStringProcessor.h"
#include "NyMeta/internal/TypeNameCache.h"

namespace NyMeta {

std::shared_ptr<const Info> ObjectBase::MetaInfo() const
{
    const std::string& typeId = detail::CachedTypeName(typeid(*this));
    if (std::shared_ptr<const Info> found = FindInfo(typeId))
        return found;
    // Built without the cache lock: a nested record's description is built (and cached) from
    // inside this one's CreateInfo.
    std::shared_ptr<const Info> p = CreateInfo();
    ESS_ASSERT(p != 0);
    StoreInfo(p);
    return p;
}

std::wstring ObjectBase::ToString() const
{
    if (std::optional<std::wstring> text = ToStringOverride())
        return *text;
    NyMetaToStringProcessor processor;
    // The print only reads the record.
    DispatchMeta(const_cast<ObjectBase*>(this), processor, /*withBase=*/true);
    return processor.Text();
}

}  // namespace NyMeta
