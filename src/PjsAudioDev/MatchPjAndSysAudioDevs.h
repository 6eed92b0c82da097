#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogGroup.h"
#include "PlatformMedia/IAudioDeviceVolumeCtrl.h"

namespace PjsAudioDev::MatchPjAndSysAudioDevs {

struct AudioDevLists;

// Whether a system device name and a media library name stand for one device: the library's
// name may be a cut beginning of the system's, and has "?" where the code page had no character.
bool NamesMatch(const std::wstring& sysName, const std::wstring& pjName);

// The library's devices of one direction paired with the system's (by UI name), the system's
// default marked. Built afresh at each device switch.
class AudioDevList {
public:
    struct Entry {
        std::wstring m_pjName;
        std::wstring m_uiName;
    };

    // Pairs the library's devices of the direction with the watcher's (none: each library device
    // stands for itself, none is the default). Logs its inputs and each comparison.
    AudioDevList(NyLogV2::Log& parentLog, const PlatformMedia::IAudioDeviceWatcher* pWatcher, bool input);
    // An empty list of the direction, filled by Add.
    explicit AudioDevList(bool input) : m_input(input) {}

    // The pair becomes the default when isDefault (the last such wins); a known pj name is a failed
    // assertion "!Exist(pjName)".
    void Add(const std::wstring& pjName, const std::wstring& uiName, bool isDefault);
    bool Exist(const std::wstring& pjName) const { return IndexOf(pjName) >= 0; }
    int IndexOf(const std::wstring& pjName) const;
    int FindByUiName(const std::wstring& uiName) const;
    // Unknown names are a failed assertion "i >= 0".
    std::wstring ResolveToPjName(const std::wstring& uiName) const;
    std::wstring ResolveToUiName(const std::wstring& pjName) const;
    // The default entry's pj name, the first entry's without a default; an empty list is a failed
    // assertion "!IsEmpty()".
    std::wstring GetDefaultPjName() const;
    bool IsEmpty() const { return m_entries.empty(); }
    bool IsInput() const { return m_input; }
    std::int32_t DefaultIndex() const { return m_default; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // "Input " or "Output", " dev map (sysName#uiName): \n", then per entry "*" for the default,
    // "\t", the UI name, "#", the pj name and "\n".
    std::wstring ToString() const;

private:
    friend AudioDevLists MakeAudioDevLists(NyLogV2::Log& parentLog,
                                           const PlatformMedia::IAudioDeviceWatcher* pWatcher);

    // Pairs the library's names of the direction; the records go to lines (Info ones only when
    // info is set) instead of the log.
    AudioDevList(const PlatformMedia::IAudioDeviceWatcher* pWatcher, bool input, std::vector<std::wstring>&& pjNames,
                 bool info, std::vector<NyLogV2::LogLine>& lines);

    std::vector<Entry> m_entries;
    bool m_input;
    std::int32_t m_default = -1;
};

// The microphone list, then the speaker list, from one reading of the library's devices; their
// records are logged as one group.
struct AudioDevLists {
    AudioDevList m_mic;
    AudioDevList m_spk;
};
AudioDevLists MakeAudioDevLists(NyLogV2::Log& parentLog, const PlatformMedia::IAudioDeviceWatcher* pWatcher);

// The library name to open for a system name: its entry's, else the default's, else "".
std::wstring ResolvePjName(const AudioDevList& list, const std::wstring& sysName);

}  // namespace PjsAudioDev::MatchPjAndSysAudioDevs
