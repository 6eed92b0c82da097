#pragma once

#include "AppUtils/AppConfigItem.h"

#include <cstdint>
#include <string>

namespace AppUtils {

// Text <-> value of the option types. FromText throws BadLexicalCast (numbers, bool) or the map
// parser's ESS::Exception ("Can't find '=' in ", "Duplicate key '"); text types never fail.
template <class T>
T OptionFromText(const std::string& text);

template <> bool OptionFromText<bool>(const std::string& text);
template <> int OptionFromText<int>(const std::string& text);
template <> unsigned OptionFromText<unsigned>(const std::string& text);
template <> std::uint16_t OptionFromText<std::uint16_t>(const std::string& text);
template <> double OptionFromText<double>(const std::string& text);
template <> std::string OptionFromText<std::string>(const std::string& text);
template <> std::wstring OptionFromText<std::wstring>(const std::string& text);
template <> OptionMap OptionFromText<OptionMap>(const std::string& text);

// bool "0"/"1"; numbers in decimal; double "%.17g" ("nan", "inf", "-inf"); texts between double
// quotes (wide text cut to one byte per character); a map as "\"k = v; k2 = v2; \"".
std::string OptionToText(bool value);
std::string OptionToText(int value);
std::string OptionToText(unsigned value);
std::string OptionToText(std::uint16_t value);
std::string OptionToText(double value);
std::string OptionToText(const std::string& value);
std::string OptionToText(const std::wstring& value);
std::string OptionToText(const OptionMap& value);

}  // namespace AppUtils
