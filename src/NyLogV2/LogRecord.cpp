#include "NyLogV2/LogRecord.h"

#include "NyLogV2/ILogRoot.h"
#include "Utils/ThreadNames.h"
#include "iCore/CurrentThreadId.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <ctime>
#include <memory>
#include <utility>

#include <sys/time.h>

namespace NyLogV2 {

namespace {

// The local time with microseconds, as boost's microsecond clock gives it. The conversion to
// local time is done once per second and thread: it is the costly part, and a record is made for
// every line that is logged.
boost::posix_time::ptime LocalTimeNow()
{
    struct Second {
        std::time_t m_utc = -1;
        boost::posix_time::ptime m_local;
    };
    thread_local Second t_second;

    timeval now{};
    ::gettimeofday(&now, nullptr);
    if (now.tv_sec != t_second.m_utc) {
        std::tm local{};
        ::localtime_r(&now.tv_sec, &local);
        t_second.m_local = boost::posix_time::ptime(
            boost::gregorian::date(static_cast<unsigned short>(local.tm_year + 1900),
                                   static_cast<unsigned short>(local.tm_mon + 1),
                                   static_cast<unsigned short>(local.tm_mday)),
            boost::posix_time::time_duration(local.tm_hour, local.tm_min, local.tm_sec));
        t_second.m_utc = now.tv_sec;
    }
    return t_second.m_local + boost::posix_time::microseconds(now.tv_usec);
}

// The calling thread's name as last looked up, while no thread has been named or unnamed since.
thread_local bool t_knownGone = false;

struct KnownOrigin {
    std::uint64_t m_generation = 0;
    LogRecord::Origin m_origin{0, nullptr};
    ~KnownOrigin() { t_knownGone = true; }
};

thread_local KnownOrigin t_known;

}  // namespace

LogRecord::Origin LogRecord::Origin::Current()
{
    const Utils::ThreadNames& names = Utils::ThreadNames::Instance();
    const auto id = static_cast<std::uint32_t>(iCore::CurrentThreadId());
    // Records made while the thread's storage is torn down (static destructors after the main
    // thread's) look the name up each time.
    if (t_knownGone) {
        return {id, std::make_shared<const std::string>(names.GetName(id))};
    }
    const std::uint64_t generation = names.Generation();
    if (t_known.m_origin.m_threadName == nullptr || t_known.m_generation != generation ||
        t_known.m_origin.m_threadId != id) {
        t_known.m_origin = {id, std::make_shared<const std::string>(names.GetName(id))};
        t_known.m_generation = generation;
    }
    return t_known.m_origin;
}

LogRecord::LogRecord(ILogRoot& root, Level level, const char* tagName, bool noTrim, const std::string& path,
                     std::wstring message)
    : LogRecord(root, Origin::Current(), level, tagName, noTrim, path, std::move(message))
{
}

LogRecord::LogRecord(ILogRoot& root, const Origin& origin, Level level, const char* tagName, bool noTrim,
                     const std::string& path, std::wstring message)
    : m_level(level), m_tagName(tagName), m_path(path), m_message(std::move(message)), m_time(LocalTimeNow()),
      m_threadId(origin.m_threadId), m_threadName(origin.m_threadName)
{
    if (!noTrim) {
        root.TrimMessage(m_message, m_message);
    }
}

}  // namespace NyLogV2
