/*
 * Keeps a name-to-value map in memory and mirrors it to a text file with one "Name=...###Val=..."
 * line per entry. Values are scrambled by SetField and unscrambled by GetField, so the map and the
 * file hold only the scrambled form. The constructor fills the map through Load and ParseLine.
 * SetField changes only the map, and the file changes only when Save rewrites it whole. SetField's
 * checks refuse pairs whose line ParseLine would split differently. StorageTest runs a
 * save-and-reload round trip against a real file.
 */
#include "Utils/MapCryptoStorage.h"

#include <QDir>
#include <QString>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "Utils/StringList.h"
#include "Utils/StringUtils.h"

namespace Utils {

namespace {

// The key is ASCII, so an ASCII value scrambled with it stays ASCII.
const std::string g_key = "Quillantrop";
const std::string g_valSeparator = "###";

// The value of key in a "key=value" piece; empty when the piece is no such pair.
std::string ValueOf(const std::string& piece, const std::string& key)
{
    const std::size_t eq = piece.find('=');
    // The text before the first '=' must equal key exactly: for key "Name", "Name=a" gives "a",
    // while "Names=a" and "=a" give empty.
    if (eq == std::string::npos || piece.compare(0, eq, key) != 0 || eq != key.size())
        return {};
    const std::size_t next = piece.find('=', eq + 1);
    // The value ends at a second '=': "Val=ab=c" gives "ab".
    return piece.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
}

bool HasByte(const std::string& text, bool (*bad)(unsigned char))
{
    for (char c : text) {
        if (bad(static_cast<unsigned char>(c)))
            return true;
    }
    return false;
}

bool BreaksLine(unsigned char c)
{
    return c == '\n' || c == '\r' || c == 0 || c == '=';
}

bool NotAscii(unsigned char c)
{
    return c >= 0x80;
}

}  // namespace

std::string MapCryptoStorage::Scramble(const std::string& text)
{
    std::string result = text;
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<char>(result[i] ^ g_key[i % g_key.size()]);
    return result;
}

MapCryptoStorage::MapCryptoStorage(const std::filesystem::path& path, bool eraseOnLoadFailure) : m_filePath(path)
{
    std::error_code ec;
    // Load runs only for an existing regular file, so a missing path leaves the map empty and
    // erases nothing.
    if (std::filesystem::is_regular_file(m_filePath, ec) && !Load() && eraseOnLoadFailure)
        Erase();
}

bool MapCryptoStorage::Load()
{
    StringList lines;
    try {
        lines.LoadFromFile(QString::fromStdWString(m_filePath.wstring()), "Windows-1251");
    } catch (const IStoragable::IoError&) {
        return false;
    }
    // An empty file counts as a failed load, so with eraseOnLoadFailure it is deleted.
    if (lines.isEmpty())
        return false;
    for (const QString& line : lines) {
        if (!ParseLine(line.toStdString()))
            return false;
    }
    return true;
}

bool MapCryptoStorage::ParseLine(const std::string& line)
{
    std::vector<std::string> pieces;
    // With empty pieces dropped, a line without "###" gives one piece and fails, while
    // "Name=a###Val=" still gives two pieces and an empty value.
    Split(pieces, line, g_valSeparator, /*keepEmpty=*/false);
    if (pieces.size() != 2)
        return false;
    const std::string name = ValueOf(pieces[0], "Name");
    const std::string value = ValueOf(pieces[1], "Val");
    if (name.empty())
        return false;
    const auto found = m_ids.find(name);
    // A repeated name fails the load unless its earlier value was empty; in that case the later
    // line wins.
    if (found != m_ids.end() && !found->second.empty())
        return false;
    m_ids[name] = value;
    return true;
}

void MapCryptoStorage::SetField(const std::string& name, const std::string& value)
{
    ESS_ASSERT(name.find(g_valSeparator) == std::string::npos);
    const std::string scrambled = Scramble(value);
    // A name ending in '#' would make "####": Split would cut at the name's own '#' and lose it
    // together with the value.
    if (name.empty() || HasByte(name, &BreaksLine) || HasByte(name, &NotAscii) || name.back() == '#')
        ESS_THROW(Error, "MapCryptoStorage: the name '" + name + "' can't be stored");
    // ASCII XOR an ASCII key stays below 0x80, so the stored line passes the Windows-1251 and
    // UTF-8 conversions of Save and Load unchanged.
    if (HasByte(value, &NotAscii) || HasByte(scrambled, &BreaksLine) || scrambled.find(g_valSeparator) != std::string::npos)
        ESS_THROW(Error, "MapCryptoStorage: the value of '" + name + "' can't be stored");
    m_ids[name] = scrambled;
}

std::string MapCryptoStorage::GetField(const std::string& name) const
{
    // IsEmpty is tested first because FieldExist asserts on an empty map.
    if (IsEmpty() || !FieldExist(name))
        return {};
    return Scramble(m_ids.at(name));
}

bool MapCryptoStorage::FieldExist(const std::string& name) const
{
    ESS_ASSERT(!IsEmpty());
    return m_ids.count(name) != 0;
}

void MapCryptoStorage::Save()
{
    ESS_ASSERT(!m_ids.empty());
    StringList lines;
    for (const auto& [name, value] : m_ids)
        lines.append(QString::fromUtf8(("Name=" + name + g_valSeparator + "Val=" + value).c_str()));
    std::error_code ec;
    // The error code is ignored, so a missing old file is not a failure.
    std::filesystem::remove(m_filePath, ec);
    lines.SaveToFile(QString::fromStdWString(m_filePath.wstring()), "Windows-1251");
}

void MapCryptoStorage::Erase()
{
    std::error_code ec;
    ESS_ASSERT_TEXT(std::filesystem::remove(m_filePath, ec), "boost::filesystem::remove(m_filePath)");
    // Clearing the map also drops entries that Load parsed before a bad line.
    m_ids.clear();
}

int StorageTest(const std::deque<std::string>&)
{
    const std::filesystem::path file = std::filesystem::path(QDir::tempPath().toStdWString()) / "InstStorage.txt";
    const std::string url1 = "nyt://server.example/a";
    const std::string url2 = "nyt://server.example/b";
    const std::string id1 = "7883";
    const std::string id2 = "842032";
    {
        MapCryptoStorage storage(file, true);
        storage.SetField(url1, id1);
        storage.Save();
    }
    {
        // Each earlier scope has destroyed its storage after Save, so this one reads the file from
        // disk.
        MapCryptoStorage storage(file, true);
        ESS_TUT_CHECK(storage.GetField(url1) == id1);
        storage.SetField(url2, id2);
        storage.Save();
    }
    MapCryptoStorage storage(file, true);
    ESS_TUT_CHECK(storage.GetField(url1) == id1);
    ESS_TUT_CHECK(storage.GetField(url2) == id2);
    return 0;
}

}  // namespace Utils
