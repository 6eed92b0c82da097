#pragma once

#include "ESS/Assert.h"
#include "ESS/Exception.h"
#include "Utils/IIniFileDataSource.h"
#include "Utils/IniFileSection.h"
#include "Utils/ManagedList.h"

#include <string>

namespace Utils {

// An INI document: sections in creation order, each with its items. Filled by one Parse right
// after construction, only read afterwards; owns its sections.
class IniFile {
public:
    class SectionNotFound : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    // The syntax of one kind of file. The defaults are those of "config.ini".
    struct ParseParams {
        std::string m_lineComment = "//";
        std::string m_blockCommentStart = "/*";
        std::string m_blockCommentEnd = "*/";
        char m_quoteChar = '"';
        bool m_allowSections = false;
        bool m_allowDupSections = false;
        bool m_allowDupItems = false;
    };

    // The lines of a container, each passed through a conversion functor. Refers to the container
    // and the functor, which must outlive it.
    template <class Container, class Functor>
    class ContDataSrc : public IIniFileDataSource {
    public:
        ContDataSrc(const Container& container, const Functor& functor)
            : m_functor(functor), m_current(container.begin()), m_end(container.end())
        {
        }

        bool Eof() const override { return m_current == m_end; }

        std::string ReadNextLine() override
        {
            ESS_ASSERT(!Eof());
            return m_functor(*m_current++);
        }

    private:
        const Functor& m_functor;
        typename Container::const_iterator m_current;
        typename Container::const_iterator m_end;
    };

    IniFile() = default;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Appends the sections and items of every line of source; raises IniFileParseError on the
    // first syntax error. Afterwards the document has at least the section "default".
    void Parse(IIniFileDataSource& source, const ParseParams& params);

    // A new empty section, owned by the document. With checkDuplicate an existing section of that
    // name raises "Duplicate section, name " + name; a name that is no identifier raises
    // "Bad identificator " + name (both IniFileParseError, without position).
    IniFileSection* AddSection(const std::string& name, bool checkDuplicate);

    // The first section of that exact name, or null.
    const IniFileSection* FindSection(const std::string& name) const;

    // Indexed access asserts "index < m_list.size()".
    const ManagedList<IniFileSection>& Sections() const { return m_sections; }

    // Raises SectionNotFound "Section not found, name " + name.
    [[noreturn]] static void ThrowSectionNotFound(const std::string& name);

private:
    ManagedList<IniFileSection> m_sections{/*ownItems=*/true, /*allowNullItems=*/false};
};

}  // namespace Utils
