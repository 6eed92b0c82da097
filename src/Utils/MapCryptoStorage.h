#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <string>

#include "ESS/Exception.h"

namespace Utils {

// A small map of named text values kept in a text file ("Name=<name>###Val=<value>" lines in
// "Windows-1251", names in byte order), each value obscured by a repeating-key XOR. Not locked.
class MapCryptoStorage {
public:
    // A name or value the line format would not give back unchanged.
    class Error : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    // Loads the file when it exists; a file that cannot be read or parsed is erased when
    // eraseOnLoadFailure, else left as it is (with the entries parsed before the bad line).
    MapCryptoStorage(const std::filesystem::path& path, bool eraseOnLoadFailure);

    // Stores value under name (a name with "###" is a failed assertion). Raises Error when a line
    // of the pair would not load back as it is: a name with "=", a line break, a NUL or a byte
    // outside 7-bit ASCII, or ending in "#"; a value with a byte outside 7-bit ASCII, or whose
    // scrambled form holds a line break, a NUL, "=" or "###". Does not write the file.
    void SetField(const std::string& name, const std::string& value);
    // The value; empty when the map is empty or the name is not stored.
    std::string GetField(const std::string& name) const;
    // A failed assertion "!IsEmpty()" on an empty map.
    bool FieldExist(const std::string& name) const;
    // Writes the whole map (a failed assertion "!m_ids.empty()" when empty).
    void Save();
    // Deletes the file and empties the map; a file that is not there or stays is a failed
    // assertion "boost::filesystem::remove(m_filePath)".
    void Erase();
    bool IsEmpty() const { return m_ids.empty(); }

    // The scrambling, the same both ways.
    static std::string Scramble(const std::string& text);

private:
    bool Load();
    bool ParseLine(const std::string& line);

    std::filesystem::path m_filePath;
    std::map<std::string, std::string> m_ids;
};

// The app item "MapCryptoStorage": saves and reloads two values in the temporary folder's
// "InstStorage.txt"; a value that does not come back is a test exception. Returns 0.
int StorageTest(const std::deque<std::string>& params);

}  // namespace Utils
