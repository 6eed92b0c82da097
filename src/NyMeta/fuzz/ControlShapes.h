#pragma once

// Records with the field lists of the control messages (the same codes in the same order), so the
// fuzzer decodes into every shape the control wire carries, and one record with every code.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NyMeta/DefaultMetaCache.h"
#include "NyMeta/Info.h"
#include "NyMeta/NyMetaObjectClearProcessor.h"
#include "NyMeta/ObjectBaseCached.h"
#include "NyMeta/SmartEnumT.h"
#include "Utils/ByteArray.h"

namespace NyMetaFuzz {

using Cached = NyMeta::ObjectBaseCached<NyMeta::DefaultMetaCache>;

// The description from the record's Describe.
template <class TSelf>
struct Record : Cached {
    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(static_cast<const TSelf*>(this));
        static_cast<const TSelf*>(this)->Describe(*info);
        return info;
    }
};

class EventType : public NyMeta::SmartEnumT<EventType> {
public:
    static const NyMeta::EnumRawInfo& Table()
    {
        static const char* const kNames[] = {"DtmfPlayCompleted", "DtmfOffsPlayCompleted", "DtmfDetected"};
        static const std::int32_t kValues[] = {0, 1, 2};
        static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 3};
        return kInfo;
    }
};

struct ThreeTexts : Record<ThreeTexts> {
    std::string m_name, m_localSdp, m_remoteSdp;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_name", &m_name);
        i.AddField("m_localSdp", &m_localSdp);
        i.AddField("m_remoteSdp", &m_remoteSdp);
    }
};

struct OneText : Record<OneText> {
    std::string m_name;
    void Describe(NyMeta::Info& i) const { i.AddField("m_name", &m_name); }
};

struct TwoBools : Record<TwoBools> {
    bool m_muted = false, m_enabled = false;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_muted", &m_muted);
        i.AddField("m_enabled", &m_enabled);
    }
};

struct TwoTexts : Record<TwoTexts> {
    std::string m_streamName, m_digits;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_streamName", &m_streamName);
        i.AddField("m_digits", &m_digits);
    }
};

struct TwoTextsBool : Record<TwoTextsBool> {
    std::string m_name, m_dtmf;
    bool m_withOffset = false;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_name", &m_name);
        i.AddField("m_dtmf", &m_dtmf);
        i.AddField("m_withOffset", &m_withOffset);
    }
};

struct TextBool : Record<TextBool> {
    std::string m_name;
    bool m_start = false;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_name", &m_name);
        i.AddField("m_start", &m_start);
    }
};

struct Device : Record<Device> {
    std::wstring m_pjName, m_uiName;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_pjName", &m_pjName);
        i.AddField("m_uiName", &m_uiName);
    }
};

struct TwoDevices : Record<TwoDevices> {
    Device m_microphone, m_speaker;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_microphone", &m_microphone);
        i.AddField("m_speaker", &m_speaker);
    }
};

struct OneInt : Record<OneInt> {
    std::int32_t m_level = 0;
    void Describe(NyMeta::Info& i) const { i.AddField("m_level", &m_level); }
};

struct Volume : Record<Volume> {
    std::int32_t m_deviceType = 0;
    std::wstring m_deviceName;
    float m_deviceVolume = 0;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_deviceType", &m_deviceType);
        i.AddField("m_deviceName", &m_deviceName);
        i.AddField("m_deviceVolume", &m_deviceVolume);
    }
};

struct OneBool : Record<OneBool> {
    bool m_enable = false;
    void Describe(NyMeta::Info& i) const { i.AddField("m_enable", &m_enable); }
};

struct Bytes : Record<Bytes> {
    Utils::ByteArray m_data;
    void Describe(NyMeta::Info& i) const { i.AddField("m_data", &m_data); }
};

struct OneWide : Record<OneWide> {
    std::wstring m_err;
    void Describe(NyMeta::Info& i) const { i.AddField("m_err", &m_err); }
};

struct WideBool : Record<WideBool> {
    std::wstring m_jsonInfo;
    bool m_ringtonExists = false;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_jsonInfo", &m_jsonInfo);
        i.AddField("m_ringtonExists", &m_ringtonExists);
    }
};

struct Event : Record<Event> {
    std::string m_sender;
    EventType m_type;
    std::vector<std::string> m_data;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_sender", &m_sender);
        i.AddField("m_type", &m_type);
        i.AddField("m_data", &m_data);
    }
};

struct DeviceList : Record<DeviceList> {
    std::vector<Device> m_devices;
    bool m_input = false;
    std::int32_t m_default = 0;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_devices", &m_devices);
        i.AddField("m_input", &m_input);
        i.AddField("m_default", &m_default);
    }
};

struct TwoLists : Record<TwoLists> {
    DeviceList m_speakers, m_microphones;
    void Describe(NyMeta::Info& i) const
    {
        i.AddField("m_speakers", &m_speakers);
        i.AddField("m_microphones", &m_microphones);
    }
};

// Every code 0 to 16, behind a base record.
struct Base : Record<Base> {
    bool m_flag = false;
    void Describe(NyMeta::Info& i) const { i.AddField("m_flag", &m_flag); }
};

struct Everything : Base {
    std::uint8_t m_u8 = 0;
    std::int16_t m_i16 = 0;
    std::int32_t m_i32 = 0;
    std::int64_t m_i64 = 0;
    std::uint16_t m_u16 = 0;
    std::uint32_t m_u32 = 0;
    std::uint64_t m_u64 = 0;
    float m_float = 0;
    double m_double = 0;
    std::string m_text;
    std::wstring m_wide;
    Utils::ByteArray m_bytes;
    NyMeta::EnumValue m_code;
    EventType m_event;
    std::vector<double> m_levels;
    std::vector<NyMeta::EnumValue> m_codes;
    Device m_device;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->m_base = Base().MetaInfo();
        info->AddField("m_u8", &m_u8);
        info->AddField("m_i16", &m_i16);
        info->AddField("m_i32", &m_i32);
        info->AddField("m_i64", &m_i64);
        info->AddField("m_u16", &m_u16);
        info->AddField("m_u32", &m_u32);
        info->AddField("m_u64", &m_u64);
        info->AddField("m_float", &m_float);
        info->AddField("m_double", &m_double);
        info->AddField("m_text", &m_text);
        info->AddField("m_wide", &m_wide);
        info->AddField("m_bytes", &m_bytes);
        // Code 13 has no constructor of its own: no record of the system declares one.
        NyMeta::FieldType code(NyMeta::FieldType::tInt32);
        code.m_type = NyMeta::FieldType::tEnum;
        info->m_fields.push_back(NyMeta::Info::Field{"m_code", code, Offset(&m_code)});
        info->AddField("m_event", &m_event);
        info->AddField("m_levels", &m_levels);
        info->m_fields.push_back(NyMeta::Info::Field{
            "m_codes",
            NyMeta::FieldType(NyMeta::FieldType::tVector, code,
                              [](void* p) -> std::shared_ptr<NyMeta::IArray> {
                                  return std::make_shared<NyMeta::ArrayT<NyMeta::EnumValue>>(
                                      static_cast<std::vector<NyMeta::EnumValue>*>(p));
                              }),
            Offset(&m_codes)});
        info->AddField("m_device", &m_device);
        return info;
    }

private:
    std::int32_t Offset(const void* member) const
    {
        return static_cast<std::int32_t>(static_cast<const char*>(member) -
                                         reinterpret_cast<const char*>(static_cast<const NyMeta::ObjectBase*>(this)));
    }
};

}  // namespace NyMetaFuzz
