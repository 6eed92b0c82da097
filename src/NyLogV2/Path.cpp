/*
 * Checks a log node's name and builds its full dotted name once, from the parent's full name. For
 * example, parent "net" and name "udp" give "net.udp", and no parent gives the name alone.
 */
#include "NyLogV2/Path.h"

#include "ESS/Assert.h"

#include <fmt/format.h>

namespace NyLogV2 {

namespace {

bool IsValidName(const std::string& name)
{
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        // As signed characters: every byte of a non-ASCII character is negative.
        if (static_cast<signed char>(c) < 0x20 || c == '.') {
            return false;
        }
    }
    return true;
}

// Lists the name's bytes in hex for the halt message: "a.b" gives "61 2e 62".
std::string HexBytes(const std::string& text)
{
    std::string hex;
    for (unsigned char c : text) {
        if (!hex.empty()) {
            hex += ' ';
        }
        hex += fmt::format("{:02x}", c);
    }
    return hex;
}

}  // namespace

Path::Path(std::shared_ptr<const Path> parent, const std::string& name)
    : m_parent(std::move(parent)), m_name(name)
{
    if (!IsValidName(name)) {
        ESS_HALT(fmt::format("Bad log name '{}' ({})", name, HexBytes(name)));
    }
    m_fullName = m_parent ? m_parent->FullName() + "." + name : name;
}

}  // namespace NyLogV2
