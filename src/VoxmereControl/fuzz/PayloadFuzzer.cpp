// Decodes arbitrary bytes into every control record, and into records with every field code. The
// first byte picks the record, the rest is the payload. A payload may be refused only with the reader's own errors; one that is
// accepted must encode to bytes that decode and encode to the same bytes again.
#include <msgpack.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "ESS/Exception.h"
#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"
#include "TestRecords.h"
#include "VoxmereControl/AudioDevice.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/ControlResponses.h"
#include "VoxmereControl/DevVolume.h"

namespace {

using NyMeta::NyMetaMsgpackSerializer;

template <class T>
void Check(const Utils::ByteArray& payload)
{
    T record;
    try {
        NyMetaMsgpackSerializer::Deserialize(record, payload);
    } catch (const ESS::Exception&) {  // SmartEnum::ConvertionException among them
        return;
    } catch (const msgpack::type_error&) {
        return;
    } catch (const msgpack::unpack_error&) {
        return;
    }
    Utils::ByteArray once;
    NyMetaMsgpackSerializer::Serialize(record, once);
    T again;
    NyMetaMsgpackSerializer::Deserialize(again, once);
    Utils::ByteArray twice;
    NyMetaMsgpackSerializer::Serialize(again, twice);
    if (once.Size() != twice.Size() || (once.Size() != 0 && std::memcmp(once.Data(), twice.Data(), once.Size()) != 0))
        __builtin_trap();
    // Printing walks the same description.
    (void)again.ToString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Refusals are expected here; walking the stack for each would only slow the search.
    static const ESS::ExceptionStackTraceScopedDisabler* const s_quiet = new ESS::ExceptionStackTraceScopedDisabler;
    (void)s_quiet;
    const Utils::ByteArray payload = size > 1 ? Utils::ByteArray(data + 1, static_cast<std::uint32_t>(size - 1))
                                              : Utils::ByteArray();
    using namespace VoxmereControl;
    using Checker = void (*)(const Utils::ByteArray&);
    static const Checker kRecords[] = {
        &Check<StreamStartData>, &Check<StreamStopData>, &Check<GlobalState>, &Check<DtmfData>,
        &Check<DtmfPlayer>, &Check<DtmfDetector>, &Check<SetAudioDeviceRequest>, &Check<SetSpkDigitalLevel>,
        &Check<SetMicDigitalLevel>, &Check<MicLevelTrackingEnable>, &Check<AgcCtrl>, &Check<TestAudioDev>,
        &Check<SpkMp3Binary>, &Check<Error>, &Check<ClientInfo>, &Check<ClientEvent>,
        &Check<AudioDeviceListUpdate>, &Check<MicLevelTracking>, &Check<AudioDevice>, &Check<AudioDeviceList>,
        &Check<DevVolume>, &Check<NyMetaTest::AllTypes>, &Check<NyMetaTest::WithEnumValue>, &Check<NyMetaTest::Packet>,
    };
    kRecords[data[0] % std::size(kRecords)](payload);
    return 0;
}
