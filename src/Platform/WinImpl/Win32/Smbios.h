#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace Win32 {

// The machine's maker, product, version and serial from the SMBIOS System Information structure.
struct SystemInfo {
    std::string m_manufacturer;
    std::string m_product;
    std::string m_version;
    std::string m_serial;
};

// The raw SMBIOS data as the firmware-table provider hands it out: an 8-byte header (method,
// major, minor, DMI revision, 32-bit table length) and the structure table. Read from the file
// named by VX_SMBIOS_FILE (such a raw buffer), else built from sys/firmware/dmi/tables under the
// firmware root. Empty on failure, with the thread's last error set (5: no access, 2: no tables).
std::vector<std::uint8_t> GetRawSmbiosTable();

// The folder the kernel's firmware tables are read under: "/" unless a test gave another; empty
// restores "/".
void SetFirmwareRoot(const std::filesystem::path& root);

// Reads the System Information structure; raises ESS::Exception ("get size failed, error #N",
// "invalid structure header", "invalid structure", "unexpected end of data", "System information
// not found", "invalid string index N in System information structure"). The table ends at the
// smaller of the header's length and the bytes read.
SystemInfo GetSystemInfoImpl();

// The app item "SmBiosInfo": one line "SMBIOS info: manufacturer '...'; product '...'; ver ...;
// serial ..." or "SMBIOS info: " + the failure's description. Returns 0.
int SmBiosInfoItem(std::ostream& out);

}  // namespace Win32
