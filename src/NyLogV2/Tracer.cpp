#include "NyLogV2/Tracer.h"

#include <set>

#include "ESS/ToWide.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Platform/Base/StackTrace.h"

namespace NyLogV2 {

namespace {

// The locations traced once so far; under the log root's lock.
std::set<std::string>& Traced()
{
    static std::set<std::string> traced;
    return traced;
}

std::string WithoutParentSteps(std::string text)
{
    for (const char* step : {"..\\", "../"}) {
        for (std::size_t pos = text.find(step); pos != std::string::npos; pos = text.find(step))
            text.erase(pos, 3);
    }
    return text;
}

// True the first time key is seen in the process.
bool FirstTime(const std::string& key)
{
    RootLock lock(LogRoot::Instance().Mutex());
    return Traced().insert(key).second;
}

}  // namespace

void Tracer::Trace(const ESS::CppLocation& location, bool once, Log& log, const Tag& tag, const std::wstring& message)
{
    if (location.m_file == nullptr || location.m_file[0] == 0) {
        if (!FirstTime(std::string()))
            return;
        std::string stack;
        Platform::GetStackTrace(stack);
        log.Add(TagLogError, "Empty location for 'trace once', stack:\n{}", stack);
        return;
    }
    if (!log.Active(tag.GetLevel()))
        return;
    const std::string where = WithoutParentSteps(location.ToString());
    if (once && !FirstTime(where))
        return;
    log.Add(tag, L"@\"{}\" {}", ESS::ToWide(where), message);
}

}  // namespace NyLogV2
