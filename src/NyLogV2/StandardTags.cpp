#include "NyLogV2/StandardTags.h"

#include "Utils/DelayInit.h"

namespace NyLogV2 {

namespace {

// Keeps the tags alive past every static destructor.
union NeverDestroyedTags {
    constexpr NeverDestroyedTags() : m_tags() {}
    ~NeverDestroyedTags() {}
    StandardTags m_tags;
};

constinit NeverDestroyedTags g_tags;

QtTagTable* g_qtTags = nullptr;

void AddQtTag(QtTagTable& table, QtMsgType type, Level level, const char* name)
{
    table[type] = std::make_shared<const Tag>(level, name);
}

void MakeQtTags()
{
    auto* table = new QtTagTable;
    AddQtTag(*table, QtInfoMsg, 7, "QtInfo");
    AddQtTag(*table, QtDebugMsg, 7, "QtDebug");
    AddQtTag(*table, QtWarningMsg, 5, "QtWarning");
    AddQtTag(*table, QtCriticalMsg, 2, "QtCritical");
    AddQtTag(*table, QtFatalMsg, 2, "QtFatal");
    g_qtTags = table;
}

[[maybe_unused]] const bool g_qtTagsQueued = (Utils::DelayInitHost::Instance().Register(&MakeQtTags, 0), true);

}  // namespace

constinit const Tag& TagImportant = g_tags.m_tags.m_important;
constinit const Tag& TagError = g_tags.m_tags.m_error;
constinit const Tag& TagLogError = g_tags.m_tags.m_logError;
constinit const Tag& TagLogTraceOnce = g_tags.m_tags.m_logTraceOnce;
constinit const Tag& TagWarning = g_tags.m_tags.m_warning;
constinit const Tag& TagLogInfo = g_tags.m_tags.m_logInfo;
constinit const Tag& TagInfo = g_tags.m_tags.m_info;
constinit const Tag& TagLogTrace = g_tags.m_tags.m_logTrace;

const QtTagTable* QtTags()
{
    return g_qtTags;
}

}  // namespace NyLogV2
