#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// What a crash of the program leaves in its sandbox: the report and its minidump.
namespace VoxmereTest {

// Read in one piece: a stack overflow's report is megabytes.
inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::vector<std::filesystem::path> Reports(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().extension() == ".crash")
            found.push_back(entry.path());
    }
    return found;
}

// The report and the start of its minidump.
struct Evidence {
    std::string m_report;
    std::string m_dumpStart;
    std::filesystem::path m_dump;
};

inline Evidence ReadEvidence(const std::filesystem::path& dir)
{
    const std::vector<std::filesystem::path> reports = Reports(dir);
    EXPECT_EQ(reports.size(), 1u);
    if (reports.size() != 1)
        return {};
    std::filesystem::path dump = reports[0];
    dump.replace_extension(".dmp");
    return {ReadFile(reports[0]), ReadFile(dump).substr(0, 4), dump};
}

}  // namespace VoxmereTest
