#include "Utils/IniFileSection.h"

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "Utils/IniFileUtils.h"
#include "Utils/TextEncodings.h"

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
    for (std::size_t i = 0; i < m_items.Size(); ++i) {
        if (m_items[i]->Name() == name) {
            return m_items[i];
        }
    }
    return nullptr;
}

void IniFileSection::ThrowItemNotFound(const std::string& name)
{
    ESS::DoThrow(ItemNotFound(LocaleStringToUnicode("Item not found, name " + name), ESS_HERE));
}

}  // namespace Utils
