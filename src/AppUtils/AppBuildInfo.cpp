/*
 * Fills a BuildInfo from compile-time constants, shares it as one immutable record, and formats
 * version, description, full-info and build-server texts from it. Each constructor checks at once
 * that the version text plus revision number parses as an AppVersion, and halts the program with
 * the parse error if it does not. Every formatting method reads only the shared record, so copies
 * of an AppBuildInfo hand out the same texts.
 */
#include "AppUtils/AppBuildInfo.h"

#include "AppUtils/AppVersion.h"
#include "AppUtils/BuildConstants.h"
#include "ESS/Assert.h"
#include "Platform/WinImpl/Tr.h"
#include "Utils/TextEncodings.h"

#include <boost/format.hpp>

namespace AppUtils {

namespace {

BuildInfo ThisBuild()
{
    BuildInfo info;
    info.m_productName = detail::kProductName;
    info.m_appName = detail::kApplicationName;
    info.m_versionText = detail::kVersionText;
    info.m_brandName = detail::kBrandName;
    info.m_buildTag = detail::kBuildTag;
    info.m_buildHost = detail::kBuildHost;
    info.m_sourceRevision = detail::kSourceRevision;
    info.m_branch = detail::kBranch;
    info.m_revisionNumber = detail::kRevisionNumber;
    info.m_ciBuildNumber = detail::kCiBuildNumber;
    // __DATE__ and __TIME__ are when this source file was compiled, which is not always when the
    // other units were compiled.
    info.m_buildDateTime = std::string(__DATE__) + " " + __TIME__;
    info.m_buildServerUrl = detail::kBuildServerUrl;
    return info;
}

std::string Translated(const char* text)
{
    // Converts the translated wide text to UTF-8, so the placeholders fit into the narrow strings
    // GetFullInfo formats.
    return Utils::UnicodeToUtf8(Platform::Tr(text, "", -1));
}

}  // namespace

AppBuildInfo::AppBuildInfo() : AppBuildInfo(ThisBuild()) {}

// The record is copied once into a shared const object, so copies of AppBuildInfo share it without
// copying the strings again.
AppBuildInfo::AppBuildInfo(const BuildInfo& record) : m_info(std::make_shared<const BuildInfo>(record))
{
    Validate();
}

void AppBuildInfo::Validate() const
{
    std::string error;
    try {
        // Building the AppVersion is the whole check: its value is discarded, and success returns
        // before the halt.
        const AppVersion version(GetVersion());
        return;
    } catch (const ESS::BaseException& e) {
        error = Utils::UnicodeToUtf8(e.Message());
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Reached only when parsing threw. Both exception kinds have been turned into error text for
    // the message.
    ESS_HALT((boost::format("Can't parse app version '%s'; %s") % GetVersion() % error).str());
}

std::string AppBuildInfo::GetVersion() const
{
    return m_info->m_versionText + "." + std::to_string(m_info->m_revisionNumber);
}

std::string AppBuildInfo::GetFullInfo(bool withPlaceholders) const
{
    const std::string app = withPlaceholders ? Translated("<ProgramName>") : m_info->m_appName;
    const std::string brand = withPlaceholders ? Translated("<BrandName>") : m_info->m_brandName;
    return (boost::format("%s (Brand: %s) ver. %s (build %s %s; git %s %s)") % app % brand % GetVersion() %
            m_info->m_buildDateTime % GetBuildDescription() % m_info->m_branch % m_info->m_sourceRevision)
        .str();
}

std::string AppBuildInfo::GetBuildDescription() const
{
    // A CI number of 0 marks a developer build. Tag T, number 12 and host H give "CI:T.12@H",
    // while number 0 gives "Dev:T@H".
    if (m_info->m_ciBuildNumber != 0)
        return (boost::format("CI:%s.%s@%s") % m_info->m_buildTag % m_info->m_ciBuildNumber % m_info->m_buildHost).str();
    return (boost::format("Dev:%s@%s") % m_info->m_buildTag % m_info->m_buildHost).str();
}

std::string AppBuildInfo::GetBuildUrl() const
{
    // Without a CI number or a tag there is no job page to point to, so the result is empty.
    if (m_info->m_ciBuildNumber == 0 || m_info->m_buildTag.empty())
        return {};
    // Server S, tag T and number 12 give "S/job/T/12/".
    return m_info->m_buildServerUrl +
           (boost::format("/job/%s/%s/") % m_info->m_buildTag % m_info->m_ciBuildNumber).str();
}

std::filesystem::path AppendVersionFolder(const std::filesystem::path& folder, const std::string& version)
{
    // The version text is converted from the locale encoding to Unicode before it is joined as one
    // path element.
    return folder / std::filesystem::path(Utils::LocaleStringToUnicode(version));
}

}  // namespace AppUtils
