#pragma once

#include "ESS/Assert.h"
#include "NyLogV2/NyLogTagV2.h"
#include "NyLogV2/RootMutex.h"

#include <atomic>
#include <memory>
#include <string>

namespace NyLogV2 {

// The kind of a record: a level 1..31 and a name. The name is a literal (kept by pointer, not
// copied), a given text, or derived from the dynamic class on first use (UserTag).
class Tag {
public:
    // The literal is kept by pointer. Constant-initialisable, so static tags exist before any
    // static initialiser runs.
    constexpr Tag(Level level, const char* literalName, bool noTrim = false)
        : m_level(CheckedLevel(level)), m_nameFilled(true), m_pName(CheckedLiteral(literalName)), m_noTrim(noTrim)
    {
    }
    Tag(Level level, const std::string& name, bool noTrim = false);
    Tag(const Tag& other);
    Tag& operator=(const Tag&) = delete;
    virtual ~Tag() = default;

    Level GetLevel() const { return m_level; }
    bool NoTrim() const { return m_noTrim; }

    // The name, filled under lock (the root's) the first time when it is still missing.
    const char* Name(RootMutex& lock) const;

protected:
    // For subclasses that name themselves later.
    Tag() = default;

    // Asserts "(level > 0) && (level < c_logLevelCount)".
    void SetLevel(Level level);
    // Sets the name once: a copy of *pName, or pChName kept by pointer.
    void FillName(const std::string* pName, const char* pChName) const;

private:
    static constexpr Level CheckedLevel(Level level)
    {
        ESS_ASSERT((level > 0) && (level < c_logLevelCount));
        return level;
    }
    static constexpr const char* CheckedLiteral(const char* pChName)
    {
        ESS_ASSERT(pChName != nullptr);
        ESS_ASSERT(pChName[0] != 0);
        return pChName;
    }

    // The dynamic class's name after the last "::", without a "Tag" prefix or suffix.
    std::string ClassTagName() const;

    Level m_level = 0;
    mutable std::atomic<bool> m_nameFilled = false;
    mutable const char* m_pName = nullptr;
    // Heap-held, so that a constant-initialised tag holds no pointer into itself.
    mutable std::unique_ptr<const std::string> m_nameCopy;
    bool m_noTrim = false;
};

// A component's own tag, level 16 ("User"), named after its class:
//     class TagPacket : public NyLogV2::UserTag {};   // records show "Packet"
class UserTag : public Tag {
public:
    explicit UserTag(Level level = 16) { SetLevel(level); }
};

namespace detail {
// The readable class name turned into a tag name ("TagPacket" -> "Packet",
// "TrackingTag" -> "Tracking").
std::string TagNameFromClassName(const std::string& prettyName);
}  // namespace detail

}  // namespace NyLogV2
