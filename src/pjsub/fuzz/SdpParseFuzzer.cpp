// SDP parser on arbitrary bytes: the input is never written or read past its end, a parsed
// session prints and its printed form parses to the same print, and the attribute helpers and
// the fmtp reader survive every attribute. The checks are shared with the unit tests.
#include "../tests/SdpParseCheck.h"

#include <pj/log.h>
#include <pj/pool.h>
#include <pj/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

pj_caching_pool* CachingPool()
{
    static pj_caching_pool cp;
    static bool started = [] {
        pj_init();
        pj_log_set_level(0);
        pj_caching_pool_init(&cp, nullptr, 0);
        return true;
    }();
    (void)started;
    return &cp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pj_pool_t* pool = pj_pool_create(&CachingPool()->factory, "sdpfuzz", 4000, 4000, nullptr);
    const std::string failure = SdpTest::CheckParse(pool, data, size);
    pj_pool_release(pool);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        __builtin_trap();
    }
    return 0;
}
