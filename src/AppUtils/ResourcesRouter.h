#pragma once

#include "NyLogV2/Log.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace AppUtils {

// The process-wide lookup of resource files over an ordered list of roots; a root is a Qt
// resource root (":/...") or a folder. Made once by the application set-up, never freed.
class ResourcesRouter {
public:
    // Bits of the search filter.
    enum SearchFilter : int { Resources = 1, Files = 2, All = 3 };

    struct Record {
        std::wstring m_text;
        const NyLogV2::Tag* m_tag;
    };

    // Makes the router with these roots; again with an equal list changes nothing, with another
    // list it is a failed assertion. Under the process-wide lock.
    static void Initialize(const std::vector<QString>& roots);
    // Failed assertion "g_resourceRouterPtr" before Initialize.
    static ResourcesRouter& Instance();

    // The path of text: an absolute text (":/" counts as absolute) filtered and returned without
    // looking; otherwise the first root where root/text exists and passes the filter, else empty.
    // Each call makes one record ("GetPath ... -> ..." or "... NOT FOUND"). One thread at a time.
    QString GetPath(const std::wstring& text, int filter);

    const std::vector<QString>& Roots() const { return m_roots; }
    // The records made while no log node is attached, in order.
    const std::vector<Record>& PendingRecords() const { return m_pending; }

    // "qrc:///" -> ":/" when the text starts with it; then a "file://" URL -> its local path.
    static void NormalizePath(QString& path);
    // The candidate when the filter admits its kind (":/" or file system), else empty.
    static QString FilterPath(const QString& candidate, int filter);

    explicit ResourcesRouter(const std::vector<QString>& roots);

private:
    QString FindPath(const QString& text, int filter) const;
    void AddRecord(const std::wstring& text, const NyLogV2::Tag& tag);

    std::unique_ptr<NyLogV2::Log> m_log;
    std::vector<Record> m_pending;
    std::vector<QString> m_roots;
};

// The text between two double quotes.
std::wstring QuotePath(const std::wstring& text);

}  // namespace AppUtils
