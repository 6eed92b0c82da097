// Decodes arbitrary bytes into every shape of control record. The first byte picks the shape, the
// rest is the payload. A payload may be refused only with the reader's own errors; one that is
// accepted must encode to bytes that decode and encode to the same bytes again.
#include <msgpack.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ControlShapes.h"
#include "ESS/Exception.h"
#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"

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
    using namespace NyMetaFuzz;
    switch (data[0] % 17) {
    case 0: Check<ThreeTexts>(payload); break;
    case 1: Check<OneText>(payload); break;
    case 2: Check<TwoBools>(payload); break;
    case 3: Check<TwoTexts>(payload); break;
    case 4: Check<TwoTextsBool>(payload); break;
    case 5: Check<TextBool>(payload); break;
    case 6: Check<TwoDevices>(payload); break;
    case 7: Check<OneInt>(payload); break;
    case 8: Check<Volume>(payload); break;
    case 9: Check<OneBool>(payload); break;
    case 10: Check<Bytes>(payload); break;
    case 11: Check<OneWide>(payload); break;
    case 12: Check<WideBool>(payload); break;
    case 13: Check<Event>(payload); break;
    case 14: Check<TwoLists>(payload); break;
    case 15: Check<Device>(payload); break;
    default: Check<Everything>(payload); break;
    }
    return 0;
}
