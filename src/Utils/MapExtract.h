#pragma once

#include "ESS/Assert.h"
#include "Utils/LexicalCast.h"
#include "Utils/WidenString.h"

#include <boost/optional.hpp>

#include <map>
#include <string>

namespace Utils {

// The converted value of an option key (exact match). A value that does not convert gives
// nothing, or with strict the assertion "Exception for value '<value>' <conversion error>".
template <class T>
boost::optional<T> Extract(const std::map<std::string, std::string>& map, const std::string& key, bool strict)
{
    const auto i = map.find(key);
    if (i == map.end())
        return boost::none;
    try {
        return LexicalCastImpl<T>(i->second);
    } catch (const BadLexicalCast& e) {
        const std::wstring text = L"Exception for value '" + WidenString(i->second) + L"' " + e.Message();
        if (strict)
            ESS_HALT(text);
        return boost::none;
    }
}

}  // namespace Utils
