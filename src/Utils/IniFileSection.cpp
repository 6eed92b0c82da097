#include "Utils/IniFileSection.h"

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "Utils/IniFileUtils.h"
#include "Utils/TextEncodings.h"
#include "Utils/internal/FindByName.h"

#include <memory>

namespace Utils {

IniFileSection::IniFileSection(const std::string& name) : m_name(name) {}

void IniFileSection::AddItem(IniFileItem* pItem, bool checkDuplicate)
{
    std::unique_ptr<IniFileItem> item(pItem);
    ESS_ASSERT(pItem != 0);
    if (checkDuplicate && GetItem(item->Name()) != nullptr) {
        IniFileUtils::ThrowParseError("Duplicate item " + item->Name(), -1, std::string());
    }
    m_items.Add(item.release());
}

const IniFileItem* IniFileSection::GetItem(const std::string& name) const
{
    return detail::FindByName(m_items, name);
}

void IniFileSection::ThrowItemNotFound(const std::string& name)
{
    ESS::DoThrow(ItemNotFound(LocaleStringToUnicode("Item not found, name " + name), ESS_HERE));
}

}  // namespace Utils
