#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Win32 {

// The device setup class of sound, video and game controllers.
inline constexpr wchar_t kMediaClassGuid[] = L"{4D36E96C-E325-11CE-BFC1-08002BE10318}";

// Where a driver's setup information lies.
struct MediaDriverDetail {
    std::wstring m_infFileName;
    std::wstring m_sectionName;
    // Zero-ended strings one after the other; empty or a leading zero: no hardware id.
    std::wstring m_hardwareIds;
};

// One compatible driver of a device.
struct MediaDriverInfo {
    std::wstring m_description;
    std::uint64_t m_date = 0;     // 100-ns intervals since 1 January 1601 (UTC)
    std::uint64_t m_version = 0;  // four 16-bit parts, the most significant first
    std::wstring m_mfgName;
    std::wstring m_providerName;
    std::optional<MediaDriverDetail> m_detail;  // none: the detail cannot be read
};

// A present device as the setup service lists it.
struct MediaDevice {
    std::optional<std::wstring> m_classGuid;                // none: the property cannot be read
    std::optional<std::vector<MediaDriverInfo>> m_drivers;  // none: the driver list cannot be built
};

// The present devices of every class with their compatible drivers.
class ISetupApiProvider {
public:
    virtual ~ISetupApiProvider() = default;
    // None when the device set cannot be had.
    virtual std::optional<std::vector<MediaDevice>> Devices() = 0;
};

// The provider the listing asks (the machine's own unless a test installed another); null restores it.
void SetSetupApiProvider(std::shared_ptr<ISetupApiProvider> provider);

// The machine's sound cards under root (a test's folder, or "/"): per card its kernel driver,
// described by the module's version, file and date and the card's modalias.
std::shared_ptr<ISetupApiProvider> MakeLiveSetupApiProvider(const std::filesystem::path& root);

// One driver entry: its data lines and an empty line.
void OutputDriverInfo(const MediaDriverInfo& driver, std::wostringstream& out);

// The drivers of every multimedia-class device, entries separated by a line of 50 dashes; empty
// when there are none.
std::wstring GetMediaDriversInformation();

}  // namespace Win32
