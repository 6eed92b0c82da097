#pragma once

#include "NyLogV2/Tag.h"

#include <QtGlobal>

#include <map>
#include <memory>

namespace NyLogV2 {

// The eight standard tags, levels 1..8 with the level table's names.
struct StandardTags {
    constexpr StandardTags()
        : m_important(1, "Important"), m_error(2, "Error"), m_logError(3, "LogError"),
          m_logTraceOnce(4, "LogTraceOnce"), m_warning(5, "Warning"), m_logInfo(6, "LogInfo"),
          m_info(7, "Info"), m_logTrace(8, "LogTrace")
    {
    }

    Tag m_important;
    Tag m_error;
    Tag m_logError;
    Tag m_logTraceOnce;
    Tag m_warning;
    Tag m_logInfo;
    Tag m_info;
    Tag m_logTrace;
};

// The process-wide standard tags. They are constant-initialised and never destroyed, so they are
// usable from any static initialiser or destructor.
extern const Tag& TagImportant;
extern const Tag& TagError;
extern const Tag& TagLogError;
extern const Tag& TagLogTraceOnce;
extern const Tag& TagWarning;
extern const Tag& TagLogInfo;
extern const Tag& TagInfo;
extern const Tag& TagLogTrace;

// Qt message type -> tag ("QtDebug" 7, "QtWarning" 5, "QtCritical" 2, "QtFatal" 2, "QtInfo" 7).
using QtTagTable = std::map<QtMsgType, std::shared_ptr<const Tag>>;
// Null until the delayed initialisers have run.
const QtTagTable* QtTags();

}  // namespace NyLogV2
