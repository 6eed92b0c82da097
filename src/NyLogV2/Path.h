#pragma once

#include <memory>
#include <string>

namespace NyLogV2 {

// The dotted name of a log node: the parent's full name, ".", the own name. Immutable.
class Path {
public:
    // A name that is empty, holds "." or a byte outside 0x20..0x7F is a failed assertion
    // "Bad log name '<name>' (<hex bytes>)".
    Path(std::shared_ptr<const Path> parent, const std::string& name);

    const std::shared_ptr<const Path>& Parent() const { return m_parent; }
    const std::string& Name() const { return m_name; }
    const std::string& FullName() const { return m_fullName; }

private:
    std::shared_ptr<const Path> m_parent;
    std::string m_name;
    std::string m_fullName;
};

}  // namespace NyLogV2
