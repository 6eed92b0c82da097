#include "Utils/IniFile.h"

#include "ESS/Throw.h"
#include "Utils/IniFileUtils.h"
#include "Utils/TextEncodings.h"
#include "Utils/internal/FindByName.h"

#include <memory>

namespace Utils {

void IniFile::Parse(IIniFileDataSource& source, const ParseParams& params)
{
    std::int32_t lineIndex = -1;
    std::int32_t commentDepth = 0;
    IniFileSection* pCurrent = nullptr;

    while (!source.Eof()) {
        const std::string line = source.ReadNextLine();
        ++lineIndex;

        std::string error;
        const std::string text = IniFileUtils::StripComments(line, params, commentDepth, error);
        if (!error.empty()) {
            IniFileUtils::ThrowParseError(error, lineIndex, line);
        }
        if (text.empty()) {
            continue;
        }

        if (text.front() == '[') {
            if (!params.m_allowSections) {
                IniFileUtils::ThrowParseError("Sections not allowed", lineIndex, line);
            }
            if (text.size() < 2 || text.back() != ']') {
                IniFileUtils::ThrowParseError("Bad section syntax", lineIndex, line);
            }
            pCurrent = AddSection(text.substr(1, text.size() - 2), !params.m_allowDupSections);
            continue;
        }

        if (pCurrent == nullptr) {
            pCurrent = AddSection("default", true);
        }
        pCurrent->AddItem(new IniFileItem(text, lineIndex, params.m_quoteChar), !params.m_allowDupItems);
    }

    if (pCurrent == nullptr) {
        AddSection("default", true);
    }
}

IniFileSection* IniFile::AddSection(const std::string& name, bool checkDuplicate)
{
    if (checkDuplicate && FindSection(name) != nullptr) {
        IniFileUtils::ThrowParseError("Duplicate section, name " + name, -1, std::string());
    }
    auto section = std::make_unique<IniFileSection>(name);
    IniFileUtils::CheckIdentifier(name, -1, std::string());
    IniFileSection* pSection = section.get();
    m_sections.Add(section.release());
    return pSection;
}

const IniFileSection* IniFile::FindSection(const std::string& name) const
{
    return detail::FindByName(m_sections, name);
}

void IniFile::ThrowSectionNotFound(const std::string& name)
{
    ESS::DoThrow(SectionNotFound(LocaleStringToUnicode("Section not found, name " + name), ESS_HERE));
}

}  // namespace Utils
