#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ESS/Exception.h"
#include "Platform/WinImpl/Win32/ComValues.h"

namespace Win32 {

// A failed management query, with its HRESULT.
class HardwareComException : public ESS::BaseExceptionT<long> {
public:
    using ESS::BaseExceptionT<long>::BaseExceptionT;
};

constexpr long kWbemEFailed = static_cast<long>(static_cast<std::int32_t>(0x80041001));

// One property value of a management object; a string value owns its text.
class WmiValue {
public:
    WmiValue() { m_value.m_vt = kVtNull; }
    explicit WmiValue(std::wstring text) : m_text(std::move(text)) { m_value.m_vt = kVtBstr; }
    explicit WmiValue(const Variant& value) : m_value(value) {}
    WmiValue(const WmiValue& other) : m_value(other.m_value), m_text(other.m_text) {}
    WmiValue& operator=(const WmiValue& other)
    {
        m_value = other.m_value;
        m_text = other.m_text;
        return *this;
    }

    Variant Get() const
    {
        Variant v = m_value;
        if (v.m_vt == kVtBstr)
            v.m_bstr = m_text.c_str();
        return v;
    }

private:
    Variant m_value;
    std::wstring m_text;
};

// A management object: its properties in the order the object enumerates them.
using WmiObject = std::vector<std::pair<std::wstring, WmiValue>>;

// The management objects of a class. Failures raise HardwareComException.
class IWmiProvider {
public:
    virtual ~IWmiProvider() = default;
    virtual std::vector<WmiObject> Query(const std::wstring& className) = 0;
    // The full object by its path ("<class>.DeviceId=\"<id with doubled backslashes>\"").
    virtual WmiObject GetObject(const std::wstring& path) = 0;
};

// The provider the report asks (the machine's own unless a test installed another); null restores it.
void SetWmiProvider(std::shared_ptr<IWmiProvider> provider);
// The machine's own sources under root (a test's folder, or "/").
std::shared_ptr<IWmiProvider> MakeLiveWmiProvider(const std::filesystem::path& root);

// Receives the report's notes of expected absences in the machine's sources (no sound cards), each
// once per provider, for the program's log; empty drops them. Called on the report's thread.
void SetHardwareNoticeSink(std::function<void(const std::wstring&)> sink);

enum class DeviceType { Processor = 0, VideoController = 1, SoundDevice = 2 };

// Every instance of the class: the type's listed properties per object, an empty line after each,
// a line of 50 dashes between two.
std::wstring GetHardwareInformation(const std::wstring& className, DeviceType type);

std::wstring GetProcessorInformation();
std::wstring GetMemoryInformation();
std::wstring GetVideoInformation();
std::wstring GetSoundInformation();

// The memory text of the given figures (bytes).
std::wstring MemoryText(unsigned loadPercent, unsigned long long totalBytes, unsigned long long availableBytes);

}  // namespace Win32

namespace Platform {

struct HardwareReport {
    std::wstring m_processor;
    std::wstring m_memory;
    std::wstring m_video;
    std::wstring m_sound;
    std::wstring m_screens;
};

HardwareReport GetHardwareReport();
// The brand string of the processor's extended CPUID leaves; empty when they are not offered.
std::wstring GetCpuBrandString();

}  // namespace Platform
