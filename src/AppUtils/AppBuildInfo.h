#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace AppUtils {

// The build record, fixed when the program was built.
struct BuildInfo {
    std::string m_productName;
    std::string m_appName;
    std::string m_versionText;    // "1.2.3"
    std::string m_brandName;
    std::string m_buildTag;       // job + "/Brand=" + brand + ",OS=" + OS
    std::string m_buildHost;
    std::string m_sourceRevision; // 40 hexadecimal digits
    std::string m_branch;         // "release/" + version text
    std::string m_spare;
    std::uint32_t m_revisionNumber = 0;
    std::uint32_t m_ciBuildNumber = 0;  // 0 for a developer build
    std::string m_buildDateTime;        // "Feb  7 2024 13:45:10"
    std::string m_buildServerUrl;
};

// The description of the build this program belongs to. Cheap to make; any thread.
class AppBuildInfo {
public:
    // The constants of this build. A version that does not give four numbers is a failed
    // assertion "Can't parse app version '<version>'; <reason>".
    AppBuildInfo();
    // Another build's record (tests), checked the same way.
    explicit AppBuildInfo(const BuildInfo& record);

    // Version text + "." + revision number: "1.2.3.45".
    std::string GetVersion() const;
    // "<app> (Brand: <brand>) ver. <version> (build <date time> <description>; git <branch>
    // <revision>)"; withPlaceholders puts the translations of "<ProgramName>" and "<BrandName>"
    // in place of the two names.
    std::string GetFullInfo(bool withPlaceholders) const;
    // "CI:<tag>.<number>@<host>" for a CI build, "Dev:<tag>@<host>" otherwise.
    std::string GetBuildDescription() const;
    // The build server's job page ("<server>/job/<tag>/<number>/"); empty for a developer build
    // or an empty tag.
    std::string GetBuildUrl() const;

    const BuildInfo& Record() const { return *m_info; }

private:
    void Validate() const;

    std::shared_ptr<const BuildInfo> m_info;
};

// folder / version text (the narrow text taken in the path code page).
std::filesystem::path AppendVersionFolder(const std::filesystem::path& folder, const std::string& version);

}  // namespace AppUtils
