#include "AppUtils/QtMsgHook.h"

#include "AppUtils/internal/StartLogNodes.h"
#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"

namespace AppUtils {

QString QtMsgLocation(const Utils::QtMsgHandler::Msg& msg)
{
    ESS_ASSERT(msg.m_pContext != 0);
    QString location;
    if (msg.m_pContext->file != nullptr)
        location += QString("%1:%2").arg(QString::fromUtf8(msg.m_pContext->file)).arg(msg.m_pContext->line);
    if (msg.m_pContext->function != nullptr) {
        if (!location.isEmpty())
            location += " ";
        location += QString::fromUtf8(msg.m_pContext->function);
    }
    return location;
}

QString QtMsgCategory(const Utils::QtMsgHandler::Msg& msg)
{
    ESS_ASSERT(msg.m_pContext != 0);
    return QString("%1").arg(QString::fromUtf8(msg.m_pContext->category));
}

QString QtMsgRecordText(const Utils::QtMsgHandler::Msg& msg)
{
    QString text = msg.m_text;
    const QString location = QtMsgLocation(msg);
    if (!location.isEmpty())
        text += " @ " + location;
    const QString category = QtMsgCategory(msg);
    if (!category.isEmpty() && category != "default")
        text = "[" + category + "] " + text;
    return text;
}

Utils::QtMsgHandler::HookResult QtMsgHook(const Utils::QtMsgHandler::Msg& msg)
{
    const NyLogV2::QtTagTable* tags = NyLogV2::QtTags();
    if (tags == nullptr) {
        ESS_HALT("g_qtTags");
        return Utils::QtMsgHandler::kContinue;
    }
    const auto found = tags->find(msg.m_type);
    const NyLogV2::Tag& tag = found != tags->end() ? *found->second : NyLogV2::TagInfo;
    NyLogV2::Log& node = detail::QtMsgLogNode();
    if (!node.Active(tag.GetLevel()))
        return Utils::QtMsgHandler::kContinue;
    node.Add(tag, QtMsgRecordText(msg).toStdWString().c_str());
    return Utils::QtMsgHandler::kContinue;
}

}  // namespace AppUtils
