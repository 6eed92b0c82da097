// The INI parser over arbitrary text: the first byte picks the options, the rest is split into
// lines at '\n'. A document parses or raises IniFileParseError; nothing else may happen.
#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "Utils/IniFile.h"
#include "Utils/IniFileParseError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Identity {
    std::string operator()(const std::string& line) const { return line; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    Utils::IniFile::ParseParams params;
    params.m_allowSections = (data[0] & 1) != 0;
    params.m_allowDupSections = (data[0] & 2) != 0;
    params.m_allowDupItems = (data[0] & 4) != 0;

    std::vector<std::string> lines(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += static_cast<char>(data[i]);
        }
    }

    const ESS::ExceptionStackTraceScopedDisabler noStackTraces;
    const Identity identity;
    Utils::IniFile::ContDataSrc<std::vector<std::string>, Identity> source(lines, identity);
    Utils::IniFile document;
    try {
        document.Parse(source, params);
    } catch (const Utils::IniFileParseError& e) {
        if (e.Message().empty()) {
            __builtin_trap();
        }
        return 0;
    }
    if (document.Sections().Size() == 0) {
        __builtin_trap();
    }
    for (std::size_t s = 0; s < document.Sections().Size(); ++s) {
        const Utils::IniFileSection* section = document.Sections()[s];
        for (std::size_t i = 0; i < section->Items().Size(); ++i) {
            const Utils::IniFileItem* item = section->Items()[i];
            bool error = false;
            (void)item->AsBool(&error);
            if (section->GetItem(item->Name()) == nullptr) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
