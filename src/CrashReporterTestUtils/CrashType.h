#pragma once

#include <cstdint>

#include "NyMeta/SmartEnumT.h"

namespace CrashReporterTestUtils {

// The kinds of crash the crash test tool provokes.
class CrashType : public NyMeta::SmartEnumT<CrashType> {
public:
    enum Value : std::int32_t {
        Assert = 0,
        AV = 1,
        Std = 2,
        ESS = 3,
        UDT = 4,
        InsideQt = 5,
        StackOverflow = 6,
        LogAlive = 7,
        OutOfMem = 8,
        DoubleOutOfMem = 9,
    };

    CrashType() = default;
    explicit CrashType(Value value) { FromInt(NyMeta::EnumValue{value}, /*throwOnError=*/true); }

    static const NyMeta::EnumRawInfo& Table()
    {
        static const char* const kNames[] = {"Assert", "AV",       "std",           "ESS",      "UDT",
                                              "InsideQt", "StackOverflow", "LogAlive", "OutOfMem", "DoubleOutOfMem"};
        static const std::int32_t kValues[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 10};
        return kInfo;
    }
};

}  // namespace CrashReporterTestUtils
