#include "NyLogV2/LogRoot.h"

#include "ESS/Assert.h"
#include "ESS/ToWide.h"
#include "NyLogV2/DefaultCfg/NyLogDefaultCfg.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/StandardTags.h"
#include "Utils/DebugLogFile.h"
#include "Utils/DelayInit.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace NyLogV2 {

namespace {

std::atomic<LogRoot*> g_instance{nullptr};

// The calling thread's held records (LogRoot::BeginHold).
struct HeldRecords {
    LogRoot* m_root = nullptr;
    int m_depth = 0;
    std::vector<LogRecord> m_records;
};
thread_local HeldRecords t_held;

// Held records go out with the first one more severe than Info: a warning or an error (and the
// records of a fatal end) never wait in a hold.
bool Severe(const LogRecord& record)
{
    return record.m_level < TagInfo.GetLevel();
}

// Flag of the thread inside PutRecord's writing; cleared on every way out.
class WritingScope {
public:
    explicit WritingScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~WritingScope() { m_flag = false; }
    WritingScope(const WritingScope&) = delete;
    WritingScope& operator=(const WritingScope&) = delete;

private:
    bool& m_flag;
};

[[maybe_unused]] const bool g_rootQueued =
    (Utils::DelayInitHost::Instance().Register(&LogRoot::CreateInstance, -10), true);

}  // namespace

LogRoot::LogRoot() : m_directions(std::make_shared<const LogDirections>())
{
    DefaultLogConfig(*this);
    m_rootLog = std::make_unique<Log>(*this, "R");
}

LogRoot::~LogRoot() = default;

LogRoot& LogRoot::Instance()
{
    LogRoot* root = g_instance.load(std::memory_order_acquire);
    if (root == nullptr) {
        CreateInstance();
        root = g_instance.load(std::memory_order_acquire);
    }
    return *root;
}

void LogRoot::CreateInstance()
{
    // The system makes the root on the main thread before other threads log; the lock only keeps
    // a careless first use from two threads from making two roots.
    static std::recursive_mutex creation;
    static bool creating = false;
    {
        std::lock_guard<std::recursive_mutex> lock(creation);
        if (g_instance.load() != nullptr) {
            return;
        }
        // Nothing the root does while it is made may ask for the root.
        ESS_ASSERT(!creating);
        creating = true;
        std::unique_ptr<LogRoot> root(new LogRoot);
        creating = false;
        g_instance.store(root.release(), std::memory_order_release);
    }
    auto debugLog = std::make_shared<Log>(RootLog(), "UtilsDebugLog");
    Utils::DebugLogFile::SetRedirect([debugLog](const std::wstring& line) { debugLog->Add(TagInfo, line.c_str()); });
}

Log& LogRoot::RootLog()
{
    LogRoot* root = g_instance.load(std::memory_order_acquire);
    if (root == nullptr) {
        root = &Instance();
    }
    ESS_ASSERT(root->m_rootLog != nullptr);
    return *root->m_rootLog;
}

void LogRoot::WriteToDirections(const LogDirections& directions, const LogRecord& record)
{
    if (m_lines.empty()) {
        m_lines.resize(1);
    }
    for (const LogDirections::Direction& d : directions.Items()) {
        d.m_formatter->FormatTo(record, m_lines.front());
        d.m_device->Write(m_lines.front());
    }
    ReleaseLongLines(1);
}

void LogRoot::ReleaseLongLines(std::size_t used)
{
    for (std::size_t i = 0; i < used; ++i) {
        if (m_lines[i].capacity() > kMaxKeptLine) {
            std::wstring().swap(m_lines[i]);
        }
    }
}

void LogRoot::BeginHold()
{
    if (t_held.m_depth++ == 0) {
        t_held.m_root = this;
    }
    ESS_ASSERT(t_held.m_root == this);
}

void LogRoot::EndHold()
{
    ESS_ASSERT(t_held.m_depth > 0 && t_held.m_root == this);
    if (--t_held.m_depth > 0) {
        return;
    }
    t_held.m_root = nullptr;
    std::vector<LogRecord> records = std::move(t_held.m_records);
    t_held.m_records.clear();
    if (!records.empty()) {
        PutRecords(std::move(records));
    }
}

void LogRoot::PutHeld()
{
    std::vector<LogRecord> records = std::move(t_held.m_records);
    t_held.m_records.clear();
    LogRoot* const holder = std::exchange(t_held.m_root, nullptr);
    PutRecords(std::move(records));
    t_held.m_root = holder;
}

void LogRoot::PutRecord(const LogRecord& record)
{
    if (t_held.m_root == this) {
        t_held.m_records.push_back(record);
        if (Severe(record)) {
            PutHeld();
        }
        return;
    }
    RootLock lock(m_mutex);
    if (m_writing) {
        LogRecord& queued = m_pending.emplace_back(record);
        queued.m_message += L" [NyLog recursive call]";
        return;
    }
    WritingScope writing(m_writing);
    // A device may change the directions while it writes; this pass keeps the list it started with.
    const std::shared_ptr<const LogDirections> directions = m_directions;
    WriteToDirections(*directions, record);
    WritePending();
}

void LogRoot::PutRecords(std::vector<LogRecord> records)
{
    if (t_held.m_root == this) {
        const bool severe = std::any_of(records.begin(), records.end(), Severe);
        t_held.m_records.insert(t_held.m_records.end(), std::make_move_iterator(records.begin()),
                                std::make_move_iterator(records.end()));
        if (severe) {
            PutHeld();
        }
        return;
    }
    RootLock lock(m_mutex);
    if (m_writing) {
        for (const LogRecord& record : records) {
            LogRecord& queued = m_pending.emplace_back(record);
            queued.m_message += L" [NyLog recursive call]";
        }
        return;
    }
    WritingScope writing(m_writing);
    const std::shared_ptr<const LogDirections> directions = m_directions;
    if (m_lines.size() < records.size()) {
        m_lines.resize(records.size());
    }
    const std::span<std::wstring> lines(m_lines.data(), records.size());
    for (const LogDirections::Direction& d : directions->Items()) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            d.m_formatter->FormatTo(records[i], lines[i]);
        }
        d.m_device->WriteAll(lines);
    }
    ReleaseLongLines(records.size());
    WritePending();
}

void LogRoot::WritePending()
{
    int maxCounter = 32;
    while (!m_pending.empty()) {
        WriteToDirections(*m_directions, m_pending.front());
        m_pending.pop_front();
        ESS_ASSERT(maxCounter > 0);
        --maxCounter;
    }
}

void LogRoot::ChangeDirections(const DirectionsEditor& fn)
{
    ESS_ASSERT(fn);
    // Declared before the lock: replaced devices are destroyed after it is released, so a device
    // whose destruction waits for a thread that logs cannot deadlock.
    std::shared_ptr<const LogDirections> old;
    RootLock lock(m_mutex);
    auto edited = std::make_shared<LogDirections>(*m_directions);
    const std::string before = m_directions->Describe();
    fn(*edited);
    old = m_directions;
    m_directions = edited;
    for (const LogDirections::Direction& d : edited->Items()) {
        bool known = false;
        for (const LogDirections::Direction& o : old->Items()) {
            known = known || o.m_device == d.m_device;
        }
        if (!known) {
            const std::wstring header = d.m_formatter->Header();
            if (!header.empty()) {
                d.m_device->Write(header);
            }
        }
    }
    PutRootRecord(TagLogInfo,
                  fmt::format("Log directins switch\nbefore:\n{}\nafter:\n{}", before, edited->Describe()));
}

bool LogRoot::SetLevelOptions(const std::string& options)
{
    try {
        LevelParseResult parsed = ParseLogLevelOptions(options);
        {
            RootLock lock(m_mutex);
            m_levelLookup.swap(parsed.m_lookup);
            if (m_rootLog) {
                m_rootLog->ReapplyLevels(0xFFFFFFFFu, true, true);
            }
        }
        PutRootRecord(TagLogInfo, "New log levels set:\n" + parsed.m_description);
        return true;
    } catch (const std::exception& e) {
        PutRootRecord(TagLogError,
                      fmt::format("Failed to set log level options '{}'; exception:\n{}", options, e.what()));
        return false;
    }
}

std::optional<LevelMask> LogRoot::LevelFor(const Path& path)
{
    RootLock lock(m_mutex);
    if (!m_levelLookup) {
        return std::nullopt;
    }
    return m_levelLookup(path);
}

void LogRoot::TrimMessage(const std::wstring& message, std::wstring& dest)
{
    if (m_trimming.load() == 0) {
        if (&dest != &message) {
            dest = message;
        }
        return;
    }
    AppUtils::TrimLogMsg(message, dest, m_trimParam.value());
}

void LogRoot::PutRootRecord(const Tag& tag, const std::string& text)
{
    PutRootRecord(tag, ESS::ToWide(text));
}

void LogRoot::PutRootRecord(const Tag& tag, const std::wstring& text)
{
    PutRecord(LogRecord(*this, tag.GetLevel(), tag.Name(m_mutex), tag.NoTrim(), "R", text));
}

}  // namespace NyLogV2
