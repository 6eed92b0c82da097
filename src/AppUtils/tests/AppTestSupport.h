#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "iCore/tests/TestStartUp.h"

namespace AppUtilsTest {

// The start-up a program makes before its items run: narrow text is UTF-8, the program path is
// recorded, the delayed initialisers have run.
class AppTestStartUp : public iCoreTest::TestStartUp {
public:
    void SetUp() override;
};

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(m_dir.isValid()); }
    std::filesystem::path Path() const { return m_dir.path().toStdString(); }
    std::filesystem::path operator/(const std::string& name) const { return Path() / name; }

private:
    QTemporaryDir m_dir;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Points the per-user data and temporary folders of this process at folders under root.
class UserFolders {
public:
    explicit UserFolders(const std::filesystem::path& root);
    ~UserFolders();
    // The folder the data folder of the running user is expected in: the temporary one for root,
    // else the XDG data folder.
    std::filesystem::path ExpectedUserFolder() const;

    std::filesystem::path m_home;
    std::filesystem::path m_xdgData;
    std::filesystem::path m_tmp;

private:
    std::string m_saved[4];
};

}  // namespace AppUtilsTest
