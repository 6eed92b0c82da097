/*
 * Pairs the media library's audio device names of each direction with the platform watcher's
 * devices, so each library device gets a UI name and the system's default is marked. One reading
 * of the library (PjAudioDevInfoList) gives the names. The private AudioDevList constructor
 * compares them against the watcher's list with NamesMatch and collects its log records in a
 * vector. The public constructor and MakeAudioDevLists both go through that constructor and then
 * write the collected records to the log in one call; MakeAudioDevLists also shares one library
 * reading between both directions. The finished lists answer lookups by either name, and
 * ResolvePjName picks the library name to open.
 */
#include "PjsAudioDev/MatchPjAndSysAudioDevs.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "ESS/Assert.h"
#include "NyLogV2/LogGroup.h"
#include "NyLogV2/StandardTags.h"
#include "PjsAudioDev/PjAudioDevInfoList.h"
#include "Utils/TextEncodings.h"

namespace PjsAudioDev::MatchPjAndSysAudioDevs {

namespace {

// Appends the items with the separator between them, growing the text once.
void AppendJoined(std::wstring& out, const std::vector<std::wstring>& items, const wchar_t* separator)
{
    // The final length is summed first so the text reallocates at most once; each item counts one
    // separator, so the reserve is one separator more than needed.
    const std::wstring_view sep(separator);
    std::size_t size = out.size();
    for (const std::wstring& item : items)
        size += item.size() + sep.size();
    out.reserve(size);
    // The separator goes before every item but the first: items {a, b} give "a", separator, "b".
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += sep;
        out += items[i];
    }
}

// The parts as one text, grown once.
std::wstring Concat(std::initializer_list<std::wstring_view> parts)
{
    std::size_t size = 0;
    for (std::wstring_view part : parts)
        size += part.size();
    std::wstring text;
    text.reserve(size);
    for (std::wstring_view part : parts)
        text += part;
    return text;
}

// The library's names of the direction, read afresh.
std::vector<std::wstring> LibraryNames(NyLogV2::Log& parentLog, bool input)
{
    // Only the asked direction's vector is moved out of the local reading; the other direction is
    // dropped with it.
    PjAudioDevInfoList::NamesByDir byDir = PjAudioDevInfoList(parentLog).NamesByDirection();
    return std::move(input ? byDir.m_input : byDir.m_output);
}

// Checked once per list, so the Info records are only built when the log would keep them.
bool InfoActive(const NyLogV2::Log& log)
{
    return log.Active(NyLogV2::TagInfo.GetLevel());
}

// A count as wide text, without the wide formatted output of std::to_wstring.
std::wstring WideNumber(std::size_t n)
{
    // The digits are ASCII, so copying each char into a wchar_t gives the same text.
    const std::string text = std::to_string(n);
    return std::wstring(text.begin(), text.end());
}

}  // namespace

// Only the common prefix is compared, so a library name cut short still matches: sys "Speakers
// (High Definition)" against pj "Speakers (High" gives n = 14 and equal prefixes.
bool NamesMatch(const std::wstring& sysName, const std::wstring& pjName)
{
    const std::size_t n = std::min(sysName.size(), pjName.size());
    const std::wstring sys = sysName.substr(0, n);
    const std::wstring pj = pjName.substr(0, n);
    // Equal after conversion to the locale code page settles it at once; otherwise each character
    // is checked on its own.
    if (Utils::UnicodeToLocaleString(sys) == Utils::UnicodeToLocaleString(pj))
        return true;
    for (std::size_t i = 0; i < n; ++i) {
        // A '?' in the library name accepts a '?' or any non-ASCII system character, but not an
        // ASCII one: pj "Mic ?" matches sys "Mic é" but not sys "Mic e".
        if (pj[i] == L'?') {
            if (sys[i] != L'?' && static_cast<std::uint32_t>(sys[i]) < 128)
                return false;
        } else if (pj[i] != sys[i]) {
            return false;
        }
    }
    return true;
}

// The private constructor fills a local vector, and only then are its records written to the log;
// m_input set here is replaced along with the whole object by the assignment.
AudioDevList::AudioDevList(NyLogV2::Log& parentLog, const PlatformMedia::IAudioDeviceWatcher* pWatcher, bool input)
    : m_input(input)
{
    std::vector<NyLogV2::LogLine> lines;
    *this = AudioDevList(pWatcher, input, LibraryNames(parentLog, input), InfoActive(parentLog), lines);
    NyLogV2::AddAll(parentLog, std::move(lines));
}

AudioDevList::AudioDevList(const PlatformMedia::IAudioDeviceWatcher* pWatcher, bool input,
                           std::vector<std::wstring>&& pjNames, bool info, std::vector<NyLogV2::LogLine>& lines)
    : m_input(input)
{
    PlatformMedia::AudioDeviceList sysDevices;
    // Without a watcher the system list stays empty and each library name becomes its own UI name.
    if (pWatcher) {
        sysDevices = pWatcher->GetDevices(input ? PlatformMedia::AudioDeviceType::Microphone
                                                : PlatformMedia::AudioDeviceType::Speakers);
    }
    if (info) {
        std::vector<std::wstring> sysTexts;
        sysTexts.reserve(sysDevices.size());
        for (const PlatformMedia::AudioDevice& dev : sysDevices)
            sysTexts.push_back(dev.ToString());
        std::wstring header = std::wstring(L"Creating ") + (input ? L"input" : L"output") +
                              L" AudioDevList from:\nSysList [sz=" + WideNumber(sysDevices.size()) + L"]:\n\t";
        AppendJoined(header, sysTexts, L"\n\t");
        header += L"\nPjList [sz=" + WideNumber(pjNames.size()) + L"]:\n\t";
        AppendJoined(header, pjNames, L"\n\t");
        // Room for the header plus, per library name, one comparison record per system device and
        // one Add record: 3 names against 2 devices reserve 1 + 3 × 3 = 10.
        lines.reserve(lines.size() + 1 + pjNames.size() * (sysDevices.size() + 1));
        lines.push_back({&NyLogV2::TagInfo, std::move(header)});
    }
    m_entries.reserve(pjNames.size());

    for (std::wstring& pjName : pjNames) {
        std::wstring uiName;
        bool isDefault = false;
        if (pWatcher) {
            // Every system device is compared, and a later match overwrites an earlier one, so the
            // last matching device gives the UI name and the default flag.
            for (const PlatformMedia::AudioDevice& dev : sysDevices) {
                const bool match = NamesMatch(dev.m_name, pjName);
                if (info) {
                    lines.push_back({&NyLogV2::TagInfo, Concat({L"Compare sys: '", dev.m_name, L"`, ( ", dev.m_uiName,
                                                                L") & pj: '", pjName, L"' res: ",
                                                                match ? L"ok" : L"skiped"})});
                }
                if (match) {
                    uiName = dev.m_uiName;
                    isDefault = dev.m_default;
                }
            }
        } else {
            uiName = pjName;
        }
        // The duplicate check comes after the comparisons, so a repeated name still logs its
        // comparison records before its error, which is logged whatever info says.
        if (Exist(pjName)) {
            lines.push_back({&NyLogV2::TagError, L"Duplicate device " + pjName + L" in pjsip!"});
            continue;
        }
        // No matching system device, or a match with an empty UI name, drops the library device
        // without a record.
        if (uiName.empty())
            continue;
        if (info)
            lines.push_back({&NyLogV2::TagInfo, Concat({L"Add sys: `", uiName, L"` pj: '", pjName, L"'"})});
        // Known to be new: the names move in.
        m_entries.push_back({std::move(pjName), std::move(uiName)});
        // With several default entries, the last one wins.
        if (isDefault)
            m_default = static_cast<std::int32_t>(m_entries.size() - 1);
    }
}

void AudioDevList::Add(const std::wstring& pjName, const std::wstring& uiName, bool isDefault)
{
    ESS_ASSERT(!Exist(pjName));
    m_entries.push_back({pjName, uiName});
    if (isDefault)
        m_default = static_cast<std::int32_t>(m_entries.size() - 1);
}

int AudioDevList::IndexOf(const std::wstring& pjName) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].m_pjName == pjName)
            return static_cast<int>(i);
    }
    return -1;
}

int AudioDevList::FindByUiName(const std::wstring& uiName) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].m_uiName == uiName)
            return static_cast<int>(i);
    }
    return -1;
}

std::wstring AudioDevList::ResolveToPjName(const std::wstring& uiName) const
{
    const int i = FindByUiName(uiName);
    ESS_ASSERT(i >= 0);
    return m_entries[static_cast<std::size_t>(i)].m_pjName;
}

std::wstring AudioDevList::ResolveToUiName(const std::wstring& pjName) const
{
    const int i = IndexOf(pjName);
    ESS_ASSERT(i >= 0);
    return m_entries[static_cast<std::size_t>(i)].m_uiName;
}

std::wstring AudioDevList::GetDefaultPjName() const
{
    ESS_ASSERT(!IsEmpty());
    // Without a marked default, the first entry stands in.
    return m_entries[m_default < 0 ? 0 : static_cast<std::size_t>(m_default)].m_pjName;
}

std::wstring AudioDevList::ToString() const
{
    std::wstring res = std::wstring(m_input ? L"Input " : L"Output") + L" dev map (sysName#uiName): \n";
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        res += (static_cast<std::int32_t>(i) == m_default ? L"*" : L"") + std::wstring(L"\t") + m_entries[i].m_uiName +
               L"#" + m_entries[i].m_pjName + L"\n";
    }
    return res;
}

AudioDevLists MakeAudioDevLists(NyLogV2::Log& parentLog, const PlatformMedia::IAudioDeviceWatcher* pWatcher)
{
    // The library call's record and both lists' records in one group: one write to the log file for
    // the whole reading.
    const NyLogV2::LogGroupScope group(parentLog);
    // One library reading feeds both directions, so the two lists see the same set of devices.
    PjAudioDevInfoList::NamesByDir pjNames = PjAudioDevInfoList(parentLog).NamesByDirection();
    const bool info = InfoActive(parentLog);
    std::vector<NyLogV2::LogLine> lines;
    AudioDevLists lists{AudioDevList(pWatcher, /*input=*/true, std::move(pjNames.m_input), info, lines),
                        AudioDevList(pWatcher, /*input=*/false, std::move(pjNames.m_output), info, lines)};
    NyLogV2::AddAll(parentLog, std::move(lines));
    return lists;
}

// The system name is looked up among the UI names. Unlike GetDefaultPjName, a list with entries
// but no marked default gives "" here instead of its first entry.
std::wstring ResolvePjName(const AudioDevList& list, const std::wstring& sysName)
{
    if (!sysName.empty()) {
        const int i = list.FindByUiName(sysName);
        if (i >= 0)
            return list.Entries()[static_cast<std::size_t>(i)].m_pjName;
    }
    if (list.DefaultIndex() == -1)
        return {};
    return list.GetDefaultPjName();
}

}  // namespace PjsAudioDev::MatchPjAndSysAudioDevs
