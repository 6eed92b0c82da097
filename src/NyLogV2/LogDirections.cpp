#include "NyLogV2/LogDirections.h"

#include "ESS/Assert.h"
#include "ESS/ToWide.h"
#include "Platform/Base/TypeName.h"

#include <fmt/format.h>

#include <typeinfo>

namespace NyLogV2 {

namespace {

template <class T>
std::string TypeText(T& object)
{
    std::string name = Platform::PrettyTypeName(Platform::RawTypeName(typeid(object)));
    const std::size_t colons = name.rfind("::");
    if (colons != std::string::npos) {
        name.erase(0, colons + 2);
    }
    const std::wstring description = object.Describe();
    if (!description.empty()) {
        name += fmt::format(" '{}'", ESS::ToUtf8(description));
    }
    return name;
}

}  // namespace

void LogDirections::Add(Direction dir)
{
    ESS_ASSERT(dir.Valid());
    for (const Direction& d : m_items) {
        if (d.m_id == dir.m_id) {
            ESS_HALT("Dublicate direction: " + dir.m_id);
        }
    }
    m_items.push_back(std::move(dir));
}

std::string LogDirections::Describe() const
{
    std::string text;
    for (const Direction& d : m_items) {
        if (!text.empty()) {
            text += '\n';
        }
        text += fmt::format("id '{}'; formatter {}; device {}", d.m_id, TypeText(*d.m_formatter), TypeText(*d.m_device));
    }
    return text;
}

}  // namespace NyLogV2
