#pragma once

#include "NyLogV2/NyLogTagV2.h"
#include "NyLogV2/StandardTags.h"
#include "NyLogV2/Tag.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

namespace NyLogV2 {

class LogRoot;

// How a child's name is chosen: as given, or a stem with "-<counter>" appended.
enum class CtorMode { Unique = 0, Generator = 1 };
// Whether children may outlive their parent's handle (Forbid: an error, fatal in debug mode).
enum class ChildrenDetach { Forbid = 0, Allow = 1 };

// The handle of one node of the log tree. A record passes when the node's level mask has the
// bit of the tag's level; that test is done before anything is formatted. Any thread may add
// records; nodes are made and destroyed under the root's lock.
//
//     NyLogV2::Log m_log{parentLog, "Net"};
//     m_log.Add(NyLogV2::TagInfo, "bound to port {}", port);
class Log {
public:
    class Impl;

    Log(const Log& parent, const std::string& name, CtorMode mode = CtorMode::Unique,
        ChildrenDetach detach = ChildrenDetach::Forbid);
    // The root node; only the log root makes it.
    Log(LogRoot& root, const std::string& name);
    ~Log();

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // "Log node(<address>) is dead" once the handle is destroyed.
    void AssertAlive() const;

    bool Active(Level level) const;

    // The message as it is (braces included).
    void Add(const Tag& tag, const char* pMsg);
    void Add(const Tag& tag, const wchar_t* pMsg);

    // The message is a fmt format. A format that fmt rejects drops the record and writes
    // "Unable to format string '<format>' for <n> args" under LogError instead.
    template <class... Args>
        requires(sizeof...(Args) > 0)
    void Add(const Tag& tag, const char* pMsg, const Args&... args)
    {
        CheckMessage(pMsg);
        if (!Active(tag.GetLevel())) {
            return;
        }
        // Formatted on the stack; the record's wide text is the only copy made.
        fmt::memory_buffer text;
        try {
            fmt::vformat_to(fmt::appender(text), fmt::string_view(pMsg),
                            fmt::format_args(fmt::make_format_args(args...)));
        } catch (const std::exception&) {
            FormatFailed(pMsg, sizeof...(Args));
            return;
        }
        PutNarrow(tag, text.data(), text.size());
    }

    template <class... Args>
        requires(sizeof...(Args) > 0)
    void Add(const Tag& tag, const wchar_t* pMsg, const Args&... args)
    {
        CheckMessage(pMsg);
        if (!Active(tag.GetLevel())) {
            return;
        }
        fmt::wmemory_buffer text;
        try {
            fmt::vformat_to(std::back_inserter(text), fmt::wstring_view(pMsg),
                            fmt::wformat_args(fmt::make_wformat_args(args...)));
        } catch (const std::exception&) {
            FormatFailed(pMsg, sizeof...(Args));
            return;
        }
        PutWide(tag, text.data(), text.size());
    }

    // Asserts "pData != 0"; adds the text as it is.
    void Put(const char* pData, const Tag& tag);

    std::string GetPath() const;

    // Gives the node (and with recursive every descendant) an explicit mask until the level
    // options are set again.
    void SetLevel(LevelMask mask, bool recursive);
    void ReapplyLevels(LevelMask mask, bool recursive, bool fromOptions);

    // The node's body, shared with its children; streams count references to it.
    const std::shared_ptr<Impl>& Body() const;

private:
    static constexpr std::uint32_t kAliveMarker = 0xC10A9901u;

    void CheckMessage(const void* pMsg) const;
    void FormatFailed(const char* pMsg, std::size_t argCount);
    void FormatFailed(const wchar_t* pMsg, std::size_t argCount);
    // Narrow text in the system code page.
    void PutNarrow(const Tag& tag, const char* text, std::size_t size);
    void PutWide(const Tag& tag, const wchar_t* text, std::size_t size);

    volatile std::uint32_t m_alive = kAliveMarker;
    std::shared_ptr<Impl> m_body;
};

}  // namespace NyLogV2
