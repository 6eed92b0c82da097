#include "AppUtils/internal/ConfigFile.h"

#include "AppUtils/TextLines.h"
#include "ESS/Assert.h"
#include "Utils/ExeName.h"
#include "Utils/TextEncodings.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <filesystem>
#include <system_error>

namespace AppUtils::detail {

namespace {

std::filesystem::path ChoosePath(const AppConfigParams& params)
{
    if (params.m_configFileName.empty())
        return std::filesystem::path(params.m_programDir) / "config.ini";
    const std::filesystem::path name(params.m_configFileName);
    // POSIX paths carry no root name: an absolute path here is what a drive-absolute one is there.
    if (name.is_absolute())
        return name;
    return std::filesystem::path(Utils::ExeName::Instance().GetExeName()).parent_path() / name;
}

Utils::IniFile::ParseParams ConfigParseParams()
{
    Utils::IniFile::ParseParams params;
    params.m_lineComment = "//";
    params.m_blockCommentStart = "/*";
    params.m_blockCommentEnd = "*/";
    params.m_quoteChar = '"';
    params.m_allowSections = false;
    params.m_allowDupSections = false;
    params.m_allowDupItems = false;
    return params;
}

}  // namespace

std::unique_ptr<Utils::QtIniFile> CreateIniFile(const AppConfigParams& params)
{
    const std::filesystem::path path = ChoosePath(params);

    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    const bool missing = status.type() == std::filesystem::file_type::not_found ||
                         status.type() == std::filesystem::file_type::none;
    if (ec || missing) {
        if (params.m_mustExist && !params.m_configFileName.empty()) {
            if (!ec)
                ec = std::make_error_code(std::errc::no_such_file_or_directory);
            ESS_HALT(fmt::format(L"Failed to load custom config: {} ({})", path.wstring(),
                                 Utils::LocaleStringToUnicode(ec.message())));
        }
        return nullptr;
    }

    const QStringList lines = AppUtils::ReadTextLines(QString::fromStdWString(path.wstring()), kIniCodePage);
    return std::make_unique<Utils::QtIniFile>(lines, kIniCodePage, ConfigParseParams());
}

}  // namespace AppUtils::detail
