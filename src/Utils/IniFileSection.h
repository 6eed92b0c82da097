#pragma once

#include "ESS/Exception.h"
#include "Utils/IniFileItem.h"
#include "Utils/ManagedList.h"

#include <string>

namespace Utils {

// A named group of items in file order; owns its items.
class IniFileSection {
public:
    class ItemNotFound : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    // The name exactly as between the brackets of its header.
    explicit IniFileSection(const std::string& name);

    const std::string& Name() const { return m_name; }
    const ManagedList<IniFileItem>& Items() const { return m_items; }

    // Takes ownership of pItem. With checkDuplicate an item of the same name (exact comparison)
    // raises IniFileParseError "Duplicate item " + name.
    void AddItem(IniFileItem* pItem, bool checkDuplicate);

    // The first item of that exact name, or null.
    const IniFileItem* GetItem(const std::string& name) const;

    // Raises ItemNotFound "Item not found, name " + name.
    [[noreturn]] static void ThrowItemNotFound(const std::string& name);

private:
    std::string m_name;
    ManagedList<IniFileItem> m_items{/*ownItems=*/true, /*allowNullItems=*/false};
};

}  // namespace Utils
