#include "AppUtils/ResourcesRouter.h"

#include "ESS/Assert.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <mutex>

namespace AppUtils {

namespace {

// The router's own record kind, level 16.
const NyLogV2::Tag g_tagAccess(16, "Access");

std::mutex g_routerMutex;
ResourcesRouter* g_resourceRouterPtr = nullptr;

bool IsResourcePath(const QString& path)
{
    return path.startsWith(":/");
}

}  // namespace

void ResourcesRouter::Initialize(const std::vector<QString>& roots)
{
    std::lock_guard<std::mutex> lock(g_routerMutex);
    if (g_resourceRouterPtr == nullptr) {
        g_resourceRouterPtr = new ResourcesRouter(roots);
        return;
    }
    if (g_resourceRouterPtr->m_roots != roots)
        ESS_ASSERT(0 && "Second initialization of ResourcesRouter with different path set");
}

ResourcesRouter& ResourcesRouter::Instance()
{
    std::lock_guard<std::mutex> lock(g_routerMutex);
    ESS_ASSERT(g_resourceRouterPtr);
    return *g_resourceRouterPtr;
}

ResourcesRouter::ResourcesRouter(const std::vector<QString>& roots) : m_roots(roots)
{
    std::wstring text = L"ResourcesRouter paths: \n";
    for (const QString& root : m_roots)
        text += L"   " + root.toStdWString() + L"\n";
    AddRecord(text, g_tagAccess);
}

void ResourcesRouter::NormalizePath(QString& path)
{
    if (path.startsWith("qrc:///"))
        path.replace("qrc:///", ":/");
    if (path.startsWith("file://"))
        path = QUrl(path, QUrl::TolerantMode).toLocalFile();
}

QString ResourcesRouter::FilterPath(const QString& candidate, int filter)
{
    if ((filter & Files) != 0 && !IsResourcePath(candidate))
        return candidate;
    if ((filter & Resources) != 0 && IsResourcePath(candidate))
        return candidate;
    return {};
}

QString ResourcesRouter::FindPath(const QString& text, int filter) const
{
    QString normalized = text;
    NormalizePath(normalized);
    if (QDir::isAbsolutePath(normalized))
        return FilterPath(normalized, filter);
    for (const QString& root : m_roots) {
        QString joined = root + QDir::separator() + text;
        NormalizePath(joined);
        const QString candidate = FilterPath(joined, filter);
        if (!candidate.isEmpty() && QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

QString ResourcesRouter::GetPath(const std::wstring& text, int filter)
{
    const QString result = FindPath(QString::fromStdWString(text), filter);
    std::wstring record = L"GetPath " + QuotePath(text);
    const bool exists = !result.isEmpty() && QFileInfo::exists(result);
    if (exists)
        record += L" -> " + QuotePath(result.toStdWString());
    else
        record += L" NOT FOUND";
    record += L", search filter " + std::to_wstring(filter);
    AddRecord(record, exists ? g_tagAccess : NyLogV2::TagWarning);
    return result;
}

void ResourcesRouter::AddRecord(const std::wstring& text, const NyLogV2::Tag& tag)
{
    if (m_log) {
        m_log->Add(tag, text.c_str());
        return;
    }
    m_pending.push_back({text, &tag});
}

std::wstring QuotePath(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

}  // namespace AppUtils
