#pragma once

#include <functional>
#include <map>
#include <string>

namespace Utils {
class IniFile;
}

namespace Brand {

// Turns a placeholder (a name between "<" and ">") into a replacement value: found with a value
// function, its non-empty answer for the stored value replaces that value.
using SubstValueFn = std::function<std::wstring(const std::wstring& value)>;

// The substitution table: "<name>" -> value, ordered by key. Not locked; BrandConfig guards it.
class BrandSubst {
public:
    // Clears the table, adds "OS" (AddOSSubst), then every item of section "Subst" in file order
    // (name and value through the locale, the value substituted first). A missing "Subst" raises
    // Utils::IniFile::SectionNotFound.
    void Load(const Utils::IniFile& document);

    // "OS" -> "Windows" (OS type 0) or "Mac" (1); any other OS type is the failed assertion
    // "Unknown OS type.".
    void AddOSSubst();

    // Stores "<name>" -> value (substituted by the current table first when substituteValue);
    // an existing key is overwritten.
    void AddSubst(const std::wstring& name, const std::wstring& value, bool substituteValue);

    // A text without "<" unchanged; otherwise every entry in key order replaced in turn.
    std::wstring Substitute(const std::wstring& text, const SubstValueFn& valueFn = nullptr) const;

    const std::map<std::wstring, std::wstring>& Table() const { return m_table; }

private:
    std::map<std::wstring, std::wstring> m_table;
};

// Replaces every occurrence of from, searching on right after each inserted text.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to);

}  // namespace Brand
