#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/WinImpl/OsVersion.h"

namespace BrandTest {

// A complete "brand.ini" that tests change line by line.
std::string FullBrandIni();
// The text with the line starting with linePrefix replaced by newLine (removed when empty).
std::string ReplaceLine(const std::string& text, const std::string& linePrefix, const std::string& newLine);

// Writes the text as "brand.ini" into a fresh folder.
class BrandFile {
public:
    explicit BrandFile(const std::string& text)
    {
        std::ofstream(std::filesystem::path(Path()), std::ios::binary) << text;
    }
    std::wstring Path() const { return (std::filesystem::path(m_dir.path().toStdString()) / "brand.ini").wstring(); }

private:
    QTemporaryDir m_dir;
};

// The brand configuration reads the OS type; these tests run as on Windows unless told otherwise.
class OsTypeScope {
public:
    explicit OsTypeScope(std::int32_t osType)
    {
        Platform::OsVersionReader record{Platform::OsVersionReader::EmptyTag{}};
        record.m_osType = osType;
        Platform::detail::SetOsVersionForTest(record);
    }
    ~OsTypeScope() { Platform::detail::SetOsVersionForTest(std::nullopt); }
};

}  // namespace BrandTest
