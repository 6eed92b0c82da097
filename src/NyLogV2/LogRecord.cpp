#include "NyLogV2/LogRecord.h"

#include "NyLogV2/ILogRoot.h"
#include "iCore/CurrentThreadId.h"
#include "Utils/ThreadNames.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace NyLogV2 {

LogRecord::LogRecord(ILogRoot& root, Level level, const char* tagName, bool noTrim, const std::string& path,
                     const std::wstring& message)
    : m_level(level), m_tagName(tagName), m_path(path),
      m_time(boost::posix_time::microsec_clock::local_time()),
      m_threadId(static_cast<std::uint32_t>(iCore::CurrentThreadId())),
      m_threadName(Utils::ThreadNames::Instance().GetName(m_threadId))
{
    if (noTrim) {
        m_message = message;
    } else {
        root.TrimMessage(message, m_message);
    }
}

}  // namespace NyLogV2
