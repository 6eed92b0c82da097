#include "NyLogV2/Tag.h"

#include "ESS/Assert.h"
#include "Platform/Base/TypeName.h"
#include "Utils/StringUtils.h"

#include <cctype>
#include <typeinfo>

namespace NyLogV2 {

Tag::Tag(Level level, const std::string& name, bool noTrim) : m_noTrim(noTrim)
{
    SetLevel(level);
    FillName(&name, nullptr);
}

Tag::Tag(const Tag& other) : m_level(other.m_level), m_noTrim(other.m_noTrim)
{
    if (other.m_nameFilled.load()) {
        if (other.m_nameCopy) {
            m_nameCopy = std::make_unique<const std::string>(*other.m_nameCopy);
            m_pName = m_nameCopy->c_str();
        } else {
            m_pName = other.m_pName;
        }
        m_nameFilled.store(true);
    }
}

void Tag::SetLevel(Level level)
{
    m_level = CheckedLevel(level);
}

void Tag::FillName(const std::string* pName, const char* pChName) const
{
    ESS_ASSERT(!m_nameFilled.load());
    ESS_ASSERT((pName != nullptr) || (pChName != nullptr));
    if (pName != nullptr) {
        ESS_ASSERT(!pName->empty());
        m_nameCopy = std::make_unique<const std::string>(*pName);
        m_pName = m_nameCopy->c_str();
    } else {
        ESS_ASSERT(pChName[0] != 0);
        m_pName = pChName;
    }
    m_nameFilled.exchange(true);
}

const char* Tag::Name(RootMutex& lock) const
{
    if (!m_nameFilled.load()) {
        RootLock guard(lock);
        if (!m_nameFilled.load()) {
            const std::string name = ClassTagName();
            FillName(&name, nullptr);
        }
    }
    ESS_ASSERT(m_pName != nullptr);
    return m_pName;
}

std::string Tag::ClassTagName() const
{
    return detail::TagNameFromClassName(Platform::PrettyTypeName(Platform::RawTypeName(typeid(*this))));
}

namespace detail {

std::string TagNameFromClassName(const std::string& prettyName)
{
    const std::size_t colons = prettyName.rfind("::");
    std::string name = colons == std::string::npos ? prettyName : prettyName.substr(colons + 2);
    if (name.size() < 4) {
        return name;
    }
    if (Utils::StartsWith(name, "Tag") && std::isupper(static_cast<unsigned char>(name[3]))) {
        return name.substr(3);
    }
    if (name.compare(name.size() - 3, 3, "Tag") == 0) {
        return name.substr(0, name.size() - 3);
    }
    return name;
}

}  // namespace detail

}  // namespace NyLogV2
