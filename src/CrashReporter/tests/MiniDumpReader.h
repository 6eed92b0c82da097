#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "CrashReporter/MiniDump/MiniDumpFormat.h"

namespace CrashReporterTest {

// Reads a minidump file's header and streams for the tests' checks.
class MiniDumpReader {
public:
    explicit MiniDumpReader(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        m_bytes.resize(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)));
        file.seekg(0);
        file.read(reinterpret_cast<char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
        if (m_bytes.size() < sizeof(CrashReporter::MiniDump::Header))
            return;
        std::memcpy(&m_header, m_bytes.data(), sizeof(m_header));
        for (std::uint32_t i = 0; i < m_header.m_numberOfStreams; ++i) {
            CrashReporter::MiniDump::Directory entry{};
            const std::size_t at = m_header.m_streamDirectoryRva + i * sizeof(entry);
            if (at + sizeof(entry) > m_bytes.size())
                return;
            std::memcpy(&entry, m_bytes.data() + at, sizeof(entry));
            m_streams[entry.m_streamType] = entry.m_location;
        }
        m_valid = true;
    }

    bool Valid() const { return m_valid && m_header.m_signature == CrashReporter::MiniDump::kSignature; }
    const CrashReporter::MiniDump::Header& Header() const { return m_header; }
    bool Has(std::uint32_t type) const { return m_streams.count(type) != 0; }

    template <class T>
    T Record(std::uint32_t rva) const
    {
        T record{};
        if (rva + sizeof(T) <= m_bytes.size())
            std::memcpy(&record, m_bytes.data() + rva, sizeof(T));
        return record;
    }

    template <class T>
    T StreamRecord(std::uint32_t type) const
    {
        return Has(type) ? Record<T>(m_streams.at(type).m_rva) : T{};
    }

    std::string StreamText(std::uint32_t type) const
    {
        if (!Has(type))
            return {};
        const auto& at = m_streams.at(type);
        return std::string(reinterpret_cast<const char*>(m_bytes.data()) + at.m_rva, at.m_dataSize);
    }

    std::vector<CrashReporter::MiniDump::Thread> Threads() const
    {
        std::vector<CrashReporter::MiniDump::Thread> threads;
        if (!Has(CrashReporter::MiniDump::kThreadListStream))
            return threads;
        const std::uint32_t rva = m_streams.at(CrashReporter::MiniDump::kThreadListStream).m_rva;
        const auto count = Record<std::uint32_t>(rva);
        for (std::uint32_t i = 0; i < count; ++i)
            threads.push_back(Record<CrashReporter::MiniDump::Thread>(rva + 4 + i * sizeof(CrashReporter::MiniDump::Thread)));
        return threads;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    CrashReporter::MiniDump::Header m_header{};
    std::map<std::uint32_t, CrashReporter::MiniDump::LocationDescriptor> m_streams;
    bool m_valid = false;
};

}  // namespace CrashReporterTest
