#pragma once

#include "NyLogV2/NyLogTagV2.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace NyLogV2 {

class ILogRoot;

// One record: stamped with local time, thread id and thread name on the thread that makes it.
struct LogRecord {
    // The calling thread's id and name, as its records carry them. A thread's records share its
    // name's text: names are long ("Voxmere/HostVoxmere/main"), records many.
    struct Origin {
        std::uint32_t m_threadId;
        std::shared_ptr<const std::string> m_threadName;  // never null; empty for a thread without a name

        static Origin Current();
    };

    // The message passes the root's trimming unless noTrim is set.
    LogRecord(ILogRoot& root, Level level, const char* tagName, bool noTrim, const std::string& path,
              std::wstring message);
    // The same, for several records of one thread: its name is looked up once for all.
    LogRecord(ILogRoot& root, const Origin& origin, Level level, const char* tagName, bool noTrim,
              const std::string& path, std::wstring message);

    Level m_level;
    std::string m_tagName;
    std::string m_path;
    std::wstring m_message;
    boost::posix_time::ptime m_time;
    std::uint32_t m_threadId;
    std::shared_ptr<const std::string> m_threadName;  // never null
};

}  // namespace NyLogV2
