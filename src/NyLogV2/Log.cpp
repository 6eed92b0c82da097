#include "NyLogV2/Log.h"

#include "ESS/Assert.h"
#include "ESS/ToWide.h"
#include "NyLogV2/LogRecord.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/internal/LogImpl.h"
#include "NyLogV2/internal/TextRuns.h"

#include <fmt/format.h>

#include <algorithm>

namespace NyLogV2 {

namespace detail {

namespace {

// The memory of the last record's message, kept per thread for the next one: nearly every record
// of a thread fits into what the one before it used. Records logged while the thread's storage is
// torn down allocate as before.
thread_local bool t_spareGone = false;

struct SpareMessage {
    std::wstring m_text;
    ~SpareMessage() { t_spareGone = true; }
};

thread_local SpareMessage t_spare;

// Larger messages give their memory back.
constexpr std::size_t kMaxKeptMessage = 4096;

}  // namespace

std::wstring TakeMessageMemory()
{
    if (t_spareGone) {
        return {};
    }
    return std::move(t_spare.m_text);
}

void KeepMessageMemory(std::wstring&& message)
{
    if (!t_spareGone && message.capacity() <= kMaxKeptMessage) {
        t_spare.m_text = std::move(message);
    }
}

}  // namespace detail

// ---- Log::Impl -------------------------------------------------------------------------------

Log::Impl::Impl(LogRoot& root, const std::shared_ptr<Impl>& parent, const std::string& name, CtorMode mode,
                ChildrenDetach detach, const void* owner)
    : m_root(root), m_detach(detach), m_mask(0)
{
    RootLock lock(m_root.Mutex());
    const LevelSrc src = Init(parent, name, mode);
    ESS_ASSERT(m_path != nullptr);
    ESS_ASSERT(m_parent.get() == parent.get());
    if (Active(6)) {
        Put(TagLogInfo,
            ESS::ToWide(fmt::format("ctor({}), lev '{}' {}", owner, LevelMaskAsHighestLevel(Mask()),
                                    src == LevelSrc::FromConfig ? "from config" : "inherited")),
            false);
    }
}

Log::Impl::LevelSrc Log::Impl::Init(const std::shared_ptr<Impl>& parent, std::string name, CtorMode mode)
{
    ESS_ASSERT((mode == CtorMode::Unique) || (mode == CtorMode::Generator));
    m_parent = parent;
    if (parent) {
        name = parent->AddChild(this, name, mode == CtorMode::Generator);
    } else {
        ESS_ASSERT(mode == CtorMode::Unique);
    }
    m_path = std::make_shared<const Path>(parent ? parent->m_path : nullptr, name);
    const bool fromOptions = ApplyMask(parent ? parent->Mask() : 0xFFFFFFFFu, false, true);
    return fromOptions ? LevelSrc::FromConfig : LevelSrc::Inherited;
}

Log::Impl::~Impl()
{
    RootLock lock(m_root.Mutex());
    if (!m_children.empty()) {
        ESS_HALT(fmt::format("Node '{}' dtor -- there is {} children", m_path->FullName(), m_children.size()));
    }
    if (Active(6)) {
        Put(TagLogInfo, L"dtor", false);
    }
    if (m_parent) {
        m_parent->RemoveChild(this);
    }
    m_parent.reset();
}

bool Log::Impl::Active(Level level) const
{
    ESS_ASSERT(level > 0);
    return (Mask() & (LevelMask(1) << ((level - 1) % 32))) != 0;
}

bool Log::Impl::ApplyMask(LevelMask mask, bool recursive, bool fromOptions)
{
    bool fromConfig = false;
    if (fromOptions) {
        if (const std::optional<LevelMask> configured = m_root.LevelFor(*m_path)) {
            mask = *configured;
            fromConfig = true;
        }
    }
    m_mask.exchange(mask);
    if (recursive) {
        for (Impl* child : m_children) {
            child->ApplyMask(mask, recursive, fromOptions);
        }
    }
    return fromConfig;
}

void Log::Impl::Put(const Tag& tag, std::wstring text, bool checkActive)
{
    if (checkActive && !Active(tag.GetLevel())) {
        return;
    }
    LogRecord record(m_root, tag.GetLevel(), tag.Name(m_root.Mutex()), tag.NoTrim(), m_path->FullName(),
                     std::move(text));
    m_root.PutRecord(record);
    detail::KeepMessageMemory(std::move(record.m_message));
}

std::string Log::Impl::AddChild(Impl* pC, const std::string& name, bool generator)
{
    ESS_ASSERT(pC != 0);
    const std::string used = VerifyAndMakeName(name, generator);
    ESS_ASSERT(!HasChild(used));
    m_children.push_back(pC);
    return used;
}

std::string Log::Impl::VerifyAndMakeName(const std::string& origName, bool generator)
{
    std::string stem = origName.empty() ? "log" : origName;
    bool conflict = false;
    if (!generator) {
        ESS_ASSERT(!origName.empty());
        if (!HasChild(origName)) {
            return origName;
        }
        stem = origName + "_err";
        conflict = true;
    }
    std::string name;
    do {
        name = fmt::format("{}-{}", stem, m_nameCounter++);
    } while (HasChild(name));
    if (conflict && Active(3)) {
        Put(TagLogError, ESS::ToWide(fmt::format("Unique name '{}' conflict, use '{}' instead", origName, name)), false);
    }
    return name;
}

void Log::Impl::RemoveChild(Impl* pC)
{
    ESS_ASSERT(pC != 0);
    const auto it = std::find(m_children.begin(), m_children.end(), pC);
    if (it == m_children.end()) {
        ESS_HALT(fmt::format("For node '{}' can't remove child '{}'", m_path->FullName(), pC->m_path->FullName()));
    }
    m_children.erase(it);
}

bool Log::Impl::HasChild(const std::string& name) const
{
    ESS_ASSERT(!name.empty());
    return std::any_of(m_children.begin(), m_children.end(),
                       [&name](const Impl* child) { return child->m_path->Name() == name; });
}

void Log::Impl::HandleDestruction(std::uint32_t remaining)
{
    if (remaining == 0) {
        return;
    }
    const bool error = !m_children.empty() && m_children.size() >= remaining && m_detach == ChildrenDetach::Forbid;
    const bool strict = error && m_root.Strict();
    const Tag& tag = error ? TagError : TagLogInfo;
    const std::string children = ChildrenText(error);
    if (Active(tag.GetLevel())) {
        Put(tag,
            ESS::ToWide(fmt::format("dtor: {} copy remains + {}",
                                    static_cast<std::int64_t>(remaining) - static_cast<std::int64_t>(m_children.size()),
                                    children)),
            false);
    }
    if (strict) {
        ESS_HALT(fmt::format("NyLog detached children, node {}; {}", m_path->FullName(), children));
    }
}

std::string Log::Impl::ChildrenText(bool full) const
{
    if (m_children.empty()) {
        return "no children";
    }
    std::string lines;
    if (full) {
        std::vector<std::string> tree;
        TreeText(false, tree, 0);
        for (const std::string& line : tree) {
            lines += lines.empty() ? line : "\n" + line;
        }
    } else {
        for (std::size_t i = 0; i < m_children.size() && i < 2; ++i) {
            lines += (i == 0 ? "" : "\n") + m_children[i]->m_path->Name();
        }
        if (m_children.size() >= 3) {
            lines += "\n...";
        }
    }
    return fmt::format("{} children\n{}", m_children.size(), lines);
}

void Log::Impl::TreeText(bool shortNames, std::vector<std::string>& lines, int depth) const
{
    const std::string name = shortNames ? std::string(4 * depth, ' ') + m_path->Name() : m_path->FullName();
    lines.push_back(fmt::format("{:<20} = {}", name, LevelMaskAsHighestLevel(Mask())));
    for (const Impl* child : m_children) {
        child->TreeText(shortNames, lines, depth + 1);
    }
}

// ---- Log -------------------------------------------------------------------------------------

Log::Log(const Log& parent, const std::string& name, CtorMode mode, ChildrenDetach detach)
{
    parent.AssertAlive();
    LogRoot& root = LogRoot::Instance();
    m_body = std::make_shared<Impl>(root, parent.m_body, name, mode, detach, this);
}

Log::Log(LogRoot& root, const std::string& name)
    : m_body(std::make_shared<Impl>(root, nullptr, name, CtorMode::Unique, ChildrenDetach::Forbid, this))
{
}

Log::~Log()
{
    AssertAlive();
    std::shared_ptr<Impl> body;
    {
        RootLock lock(m_body->Root().Mutex());
        const long counter = m_body.use_count();
        ESS_ASSERT(counter >= 1);
        m_body->HandleDestruction(static_cast<std::uint32_t>(counter - 1));
        m_alive = 0;
        body.swap(m_body);
    }
    // The body takes the lock itself when this was its last owner.
    body.reset();
}

void Log::AssertAlive() const
{
    if (m_alive != kAliveMarker) {
        ESS_HALT(fmt::format("Log node({}) is dead", static_cast<const void*>(this)));
    }
}

bool Log::Active(Level level) const
{
    AssertAlive();
    return m_body->Active(level);
}

void Log::CheckMessage(const void* pMsg) const
{
    ESS_ASSERT(pMsg != nullptr);
    AssertAlive();
}

void Log::Add(const Tag& tag, const char* pMsg)
{
    CheckMessage(pMsg);
    if (m_body->Active(tag.GetLevel())) {
        PutNarrow(tag, pMsg, std::char_traits<char>::length(pMsg));
    }
}

void Log::Add(const Tag& tag, const wchar_t* pMsg)
{
    CheckMessage(pMsg);
    if (m_body->Active(tag.GetLevel())) {
        PutWide(tag, pMsg, std::char_traits<wchar_t>::length(pMsg));
    }
}

void Log::Put(const char* pData, const Tag& tag)
{
    ESS_ASSERT(pData != 0);
    AssertAlive();
    if (m_body->Active(tag.GetLevel())) {
        PutNarrow(tag, pData, std::char_traits<char>::length(pData));
    }
}

void Log::FormatFailed(const char* pMsg, std::size_t argCount)
{
    Add(TagLogError, "Unable to format string '{}' for {} args", pMsg, argCount);
}

void Log::FormatFailed(const wchar_t* pMsg, std::size_t argCount)
{
    Add(TagLogError, L"Unable to format string '{}' for {} args", pMsg, argCount);
}

void Log::PutNarrow(const Tag& tag, const char* text, std::size_t size)
{
    std::wstring message = detail::TakeMessageMemory();
    message.resize(size);
    // Plain ASCII reads the same in every code page the system uses: widened without the codec.
    if (!detail::WidenAscii(message.data(), text, size)) {
        message = ESS::ToWide(std::string(text, size));
    }
    m_body->Put(tag, std::move(message), false);
}

void Log::PutWide(const Tag& tag, const wchar_t* text, std::size_t size)
{
    std::wstring message = detail::TakeMessageMemory();
    message.assign(text, size);
    m_body->Put(tag, std::move(message), false);
}

std::string Log::GetPath() const
{
    AssertAlive();
    return m_body->GetPath().FullName();
}

void Log::SetLevel(LevelMask mask, bool recursive)
{
    AssertAlive();
    RootLock lock(m_body->Root().Mutex());
    Add(TagLogInfo, "Set level '{}'{}", LevelMaskAsHighestLevel(mask), recursive ? " recursive" : "");
    m_body->ApplyMask(mask, recursive, false);
}

void Log::ReapplyLevels(LevelMask mask, bool recursive, bool fromOptions)
{
    m_body->ApplyMask(mask, recursive, fromOptions);
}

const std::shared_ptr<Log::Impl>& Log::Body() const
{
    AssertAlive();
    return m_body;
}

}  // namespace NyLogV2
