#pragma once

#include "NyLogV2/ILogRoot.h"
#include "NyLogV2/LogDirections.h"
#include "NyLogV2/LogRecord.h"
#include "NyLogV2/NyLogTagV2.h"
#include "NyLogV2/RootMutex.h"
#include "NyLogV2/Setup/TrimLogMsg.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NyLogV2 {

class Log;
class Tag;

// The single process-wide log root: the root node "R", the level options and the directions.
// Made on first use (at the latest by a delayed initialiser of priority -10), never destroyed.
// Every record is written to every direction in order under one recursive lock; records logged
// by a formatter or device while it writes are queued and marked " [NyLog recursive call]".
class LogRoot final : public ILogRoot {
public:
    static LogRoot& Instance();
    // Makes the root when there is none; called on the main thread at start-up.
    static void CreateInstance();
    // The root node "R".
    static Log& RootLog();

    void PutRecord(const LogRecord& record) override;
    // The records in order as one group: each device gets all their texts in one call.
    void PutRecords(std::vector<LogRecord> records);
    // From BeginHold to the matching EndHold the calling thread's records to this root are held;
    // EndHold puts them as one group. Holds of one thread nest and name the same root; the
    // outermost EndHold puts.
    void BeginHold();
    void EndHold();
    RootMutex& Mutex() override { return m_mutex; }
    std::optional<LevelMask> LevelFor(const Path& path) override;
    void TrimMessage(const std::wstring& message, std::wstring& dest) override;

    using DirectionsEditor = std::function<void(LogDirections&)>;
    // Runs fn on a copy of the directions and makes the copy live; when fn throws, nothing
    // changes. Devices new to the list get their formatter's header. Asserts "fn".
    void ChangeDirections(const DirectionsEditor& fn);

    // Parses "LogNodes" options and recomputes every node's mask; on a parse error logs it,
    // keeps the previous options and returns false.
    bool SetLevelOptions(const std::string& options);

    // A record of the root itself (path "R"), written whatever the masks say.
    void PutRootRecord(const Tag& tag, const std::string& text);
    void PutRootRecord(const Tag& tag, const std::wstring& text);

    // When set, children that outlive their parent's handle stop the process.
    bool Strict() const { return m_strict.load(); }
    void SetStrict(bool strict) { m_strict.store(strict); }

    ~LogRoot() override;

private:
    // Puts the calling thread's held records now; the hold goes on.
    void PutHeld();

    LogRoot();

    void WriteToDirections(const LogDirections& directions, const LogRecord& record);
    // Lines longer than kMaxKeptLine among the first used give their memory back.
    void ReleaseLongLines(std::size_t used);
    // Records logged while the directions were written, each to the live directions.
    void WritePending();

    RootMutex m_mutex;
    std::shared_ptr<const LogDirections> m_directions;
    std::unique_ptr<Log> m_rootLog;
    LevelLookup m_levelLookup;
    std::atomic<bool> m_strict = false;
    bool m_writing = false;
    std::deque<LogRecord> m_pending;
    // The formatted lines, kept from write to write so that a record's line reuses their memory;
    // used only while m_writing is set.
    static constexpr std::size_t kMaxKeptLine = 4096;
    std::vector<std::wstring> m_lines;
    std::atomic<int> m_trimming = 0;
    std::optional<AppUtils::TrimmLogMsgParam> m_trimParam;
};

}  // namespace NyLogV2
