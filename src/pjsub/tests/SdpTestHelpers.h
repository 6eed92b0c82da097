// Shared set-up of the SDP and stream-info tests: the library started, a caching pool and a
// pool per test, parsing and printing into std::string.
#pragma once

#include <pj/pool.h>
#include <pj/string.h>
#include <pj/types.h>
#include <pjmedia/sdp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SdpTest {

class PoolFixture {
public:
    PoolFixture()
    {
        EXPECT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&m_cp, nullptr, 0);
        m_pool = pj_pool_create(&m_cp.factory, "sdptest", 4096, 4096, nullptr);
    }
    ~PoolFixture()
    {
        pj_pool_release(m_pool);
        pj_caching_pool_destroy(&m_cp);
        pj_shutdown();
    }
    PoolFixture(const PoolFixture&) = delete;
    PoolFixture& operator=(const PoolFixture&) = delete;

    pj_pool_t* Pool() const { return m_pool; }
    pj_pool_factory* Factory() { return &m_cp.factory; }

private:
    pj_caching_pool m_cp{};
    pj_pool_t* m_pool = nullptr;
};

// Parses text (kept alive by the caller: the session points into it).
inline pj_status_t Parse(pj_pool_t* pool, std::string& text, pjmedia_sdp_session** sdp)
{
    return pjmedia_sdp_parse(pool, text.data(), text.size(), sdp);
}

inline std::string Print(const pjmedia_sdp_session* sdp)
{
    std::vector<char> buf(16384);
    int n = pjmedia_sdp_print(sdp, buf.data(), buf.size());
    EXPECT_GT(n, 0);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

inline std::string ToString(const pj_str_t& s)
{
    return s.ptr && s.slen > 0 ? std::string(s.ptr, static_cast<size_t>(s.slen)) : std::string();
}

inline pj_str_t Str(const char* s)
{
    return pj_str(const_cast<char*>(s));
}

// "\n" line ends written in the test tables become the CRLF the printer writes.
inline std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}  // namespace SdpTest
