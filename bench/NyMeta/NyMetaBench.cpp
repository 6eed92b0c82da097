// Control records written and read per second through the meta-object MessagePack processors,
// beside a hand-written msgpack-c encoding and decoding of the same record into the same bytes.
#include <benchmark/benchmark.h>

#include <msgpack.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NyMeta/DefaultMetaCache.h"
#include "NyMeta/Info.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"
#include "NyMeta/NyMetaObjectClearProcessor.h"
#include "NyMeta/ObjectBaseCached.h"
#include "Utils/ByteArray.h"
#include "Utils/TextEncodings.h"

namespace {

using Cached = NyMeta::ObjectBaseCached<NyMeta::DefaultMetaCache>;

// The shape of the stream-start request: three texts.
struct StreamStart : Cached {
    std::string m_name;
    std::string m_localSdp;
    std::string m_remoteSdp;

    StreamStart() { NyMeta::ClearObject(this); }
    // HandEncode and HandDecode handle these same fields in this same order. SameBytes checks at
    // run time that both encodings agree.
    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_name", &m_name);
        info->AddField("m_localSdp", &m_localSdp);
        info->AddField("m_remoteSdp", &m_remoteSdp);
        return info;
    }
};

// The shape of the device-list update: two lists of devices with wide names.
struct Device : Cached {
    std::wstring m_pjName;
    std::wstring m_uiName;

    Device() { NyMeta::ClearObject(this); }
    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_pjName", &m_pjName);
        info->AddField("m_uiName", &m_uiName);
        return info;
    }
};

struct DeviceList : Cached {
    std::vector<Device> m_devices;
    bool m_input;
    std::int32_t m_default;

    DeviceList() { NyMeta::ClearObject(this); }
    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_devices", &m_devices);
        info->AddField("m_input", &m_input);
        info->AddField("m_default", &m_default);
        return info;
    }
};

struct DeviceListUpdate : Cached {
    DeviceList m_speakers;
    DeviceList m_microphones;

    DeviceListUpdate() { NyMeta::ClearObject(this); }
    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_speakers", &m_speakers);
        info->AddField("m_microphones", &m_microphones);
        return info;
    }
};

// Builds a fixed audio SDP offering four formats. The local and remote copies differ only in the
// origin name passed as who.
std::string Sdp(const char* who)
{
    std::string sdp = std::string("v=0\r\no=") + who + " 3724394400 3724394405 IN IP4 192.168.1.20\r\ns=-\r\n";
    sdp += "c=IN IP4 192.168.1.20\r\nt=0 0\r\nm=audio 8100 RTP/AVP 111 0 8 101\r\n";
    sdp += "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 useinbandfec=1\r\na=rtpmap:0 PCMU/8000\r\n";
    sdp += "a=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\na=sendrecv\r\n";
    return sdp;
}

StreamStart MakeStreamStart()
{
    StreamStart r;
    r.m_name = "call-0001";
    r.m_localSdp = Sdp("local");
    r.m_remoteSdp = Sdp("remote");
    return r;
}

// Each list gets four devices, and both lists use default index 1. Only the microphones list is
// marked as input. The UI names hold non-ASCII characters, so the wide-text path converts more
// than ASCII.
DeviceListUpdate MakeUpdate()
{
    DeviceListUpdate r;
    for (DeviceList* list : {&r.m_speakers, &r.m_microphones}) {
        list->m_input = list == &r.m_microphones;
        list->m_default = 1;
        for (int i = 0; i < 4; ++i) {
            Device d;
            d.m_pjName = L"Speakers (Realtek(R) Audio " + std::to_wstring(i) + L")";
            d.m_uiName = L"Lautsprecher (Realtek(R) Audio) \u00e4\u00f6 " + std::to_wstring(i);
            list->m_devices.push_back(d);
        }
    }
    return r;
}

// The hand-written side: msgpack-c's packer into its own buffer, the same items in the same forms.
using Packer = msgpack::packer<msgpack::sbuffer>;

// Narrow text is the integer tag 10 followed by one raw item. pack_v4raw writes the raw header
// with the length, and pack_v4raw_body writes the bytes.
void Text(Packer& pk, const std::string& s)
{
    pk.pack_uint8(10);
    pk.pack_v4raw(static_cast<std::uint32_t>(s.size()));
    pk.pack_v4raw_body(s.data(), static_cast<std::uint32_t>(s.size()));
}

// Wide text is the tag 11, then the count of UTF-16 code units, then one integer item per unit.
// Each unit takes one to three bytes depending on its value: for example, 'S' packs in one byte
// and 0xE4 in two.
void Wide(Packer& pk, const std::wstring& s)
{
    const std::u16string units = Utils::ToUtf16Units(s);
    pk.pack_uint8(11);
    pk.pack_uint32(static_cast<std::uint32_t>(units.size()));
    for (char16_t u : units)
        pk.pack_uint16(u);
}

// Writes three text items in StreamStart's field order, with no array or map header around them.
void HandEncode(const StreamStart& r, msgpack::sbuffer& out)
{
    Packer pk(out);
    Text(pk, r.m_name);
    Text(pk, r.m_localSdp);
    Text(pk, r.m_remoteSdp);
}

// For each list, speakers first: tag 15 and the device count (4 here), then each device's two wide
// names. After that comes tag 0 with the input flag as 0 or 1, and tag 3 with the default index.
void HandEncode(const DeviceListUpdate& r, msgpack::sbuffer& out)
{
    Packer pk(out);
    for (const DeviceList* list : {&r.m_speakers, &r.m_microphones}) {
        pk.pack_uint8(15);
        pk.pack_uint32(static_cast<std::uint32_t>(list->m_devices.size()));
        for (const Device& d : list->m_devices) {
            Wide(pk, d.m_pjName);
            Wide(pk, d.m_uiName);
        }
        pk.pack_uint8(0);
        pk.pack_uint8(list->m_input ? 1 : 0);
        pk.pack_uint8(3);
        pk.pack_int32(list->m_default);
    }
}

// The hand-written reader: one unpacker over the payload, items converted in field order.
class HandReader {
public:
    // Copies the whole payload into the unpacker's buffer once. Next then takes items from it one
    // at a time.
    HandReader(const char* p, std::size_t n)
    {
        m_unpacker.reserve_buffer(n);
        std::memcpy(m_unpacker.buffer(), p, n);
        m_unpacker.buffer_consumed(n);
    }
    // Throws "short" when no item is left. msgpack's as<T> throws its own type error when the item
    // does not convert to T.
    template <class T>
    T Next()
    {
        msgpack::object_handle item;
        if (!m_unpacker.next(item))
            throw std::runtime_error("short");
        return item.get().as<T>();
    }
    // Each field starts with an integer tag. Any other value throws, so a payload that is out of
    // order is rejected rather than read as the wrong field.
    void Tag(int code)
    {
        if (Next<int>() != code)
            throw std::runtime_error("tag");
    }
    std::wstring Wide()
    {
        Tag(11);
        // The unit count sizes the string first. Each unit is then read as its own item.
        std::u16string units(Next<std::uint32_t>(), u'\0');
        for (char16_t& u : units)
            u = Next<std::uint16_t>();
        return Utils::FromUtf16Units(units);
    }
    std::string Text()
    {
        Tag(10);
        return Next<std::string>();
    }

private:
    msgpack::unpacker m_unpacker;
};

void HandDecode(const char* p, std::size_t n, StreamStart& r)
{
    HandReader in(p, n);
    r.m_name = in.Text();
    r.m_localSdp = in.Text();
    r.m_remoteSdp = in.Text();
}

// Reads the fields in the same order HandEncode writes them. A missing item or a wrong tag throws.
void HandDecode(const char* p, std::size_t n, DeviceListUpdate& r)
{
    HandReader in(p, n);
    for (DeviceList* list : {&r.m_speakers, &r.m_microphones}) {
        in.Tag(15);
        // The count resizes the fresh list before each device's two names are read into it.
        list->m_devices.resize(in.Next<std::uint32_t>());
        for (Device& d : list->m_devices) {
            d.m_pjName = in.Wide();
            d.m_uiName = in.Wide();
        }
        in.Tag(0);
        // The flag is read as an integer, so any nonzero value counts as true.
        list->m_input = in.Next<std::uint8_t>() != 0;
        in.Tag(3);
        list->m_default = in.Next<std::int32_t>();
    }
}

// Serializes the record both ways and compares the sizes and then the bytes. A difference would
// mean the two sides are timing different work.
template <class T>
bool SameBytes(const T& record)
{
    Utils::ByteArray meta;
    NyMeta::NyMetaMsgpackSerializer::Serialize(record, meta);
    msgpack::sbuffer hand;
    HandEncode(record, hand);
    return meta.Size() == hand.size() && std::memcmp(meta.Data(), hand.data(), hand.size()) == 0;
}

template <class T, T (*Make)()>
void BM_MetaEncode(benchmark::State& state)
{
    const T record = Make();
    // This check runs once, before timing starts. On a mismatch, the benchmark is marked skipped
    // with an error, and its loop then runs no iterations.
    if (!SameBytes(record))
        state.SkipWithError("the two encodings differ");
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Utils::ByteArray out;
        NyMeta::NyMetaMsgpackSerializer::Serialize(record, out);
        // Sizes are added up per iteration so that SetBytesProcessed can report throughput.
        bytes += out.Size();
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

template <class T, T (*Make)()>
void BM_HandEncode(benchmark::State& state)
{
    const T record = Make();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        msgpack::sbuffer out;
        HandEncode(record, out);
        bytes += static_cast<std::int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

template <class T, T (*Make)()>
void BM_MetaDecode(benchmark::State& state)
{
    Utils::ByteArray payload;
    // The payload is encoded once, outside the loop. Each iteration decodes into a newly built
    // record, so the timing also includes the constructor and its ClearObject call.
    NyMeta::NyMetaMsgpackSerializer::Serialize(Make(), payload);
    for (auto _ : state) {
        T record;
        NyMeta::NyMetaMsgpackSerializer::Deserialize(record, payload);
        benchmark::DoNotOptimize(&record);
    }
    state.SetItemsProcessed(state.iterations());
    // Each iteration reads the whole payload, so the byte total is the iteration count times the
    // payload size.
    state.SetBytesProcessed(state.iterations() * payload.Size());
}

template <class T, T (*Make)()>
void BM_HandDecode(benchmark::State& state)
{
    msgpack::sbuffer payload;
    // This is encoded by hand, so the hand reader is timed on the very layout it expects. Each
    // record is built fresh inside the loop, as in BM_MetaDecode.
    HandEncode(Make(), payload);
    for (auto _ : state) {
        T record;
        HandDecode(payload.data(), payload.size(), record);
        benchmark::DoNotOptimize(&record);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}

// Each record shape runs four variants: meta encoding, hand encoding, meta decoding and hand
// decoding.
BENCHMARK_TEMPLATE(BM_MetaEncode, StreamStart, MakeStreamStart);
BENCHMARK_TEMPLATE(BM_HandEncode, StreamStart, MakeStreamStart);
BENCHMARK_TEMPLATE(BM_MetaDecode, StreamStart, MakeStreamStart);
BENCHMARK_TEMPLATE(BM_HandDecode, StreamStart, MakeStreamStart);
BENCHMARK_TEMPLATE(BM_MetaEncode, DeviceListUpdate, MakeUpdate);
BENCHMARK_TEMPLATE(BM_HandEncode, DeviceListUpdate, MakeUpdate);
BENCHMARK_TEMPLATE(BM_MetaDecode, DeviceListUpdate, MakeUpdate);
BENCHMARK_TEMPLATE(BM_HandDecode, DeviceListUpdate, MakeUpdate);

}  // namespace
