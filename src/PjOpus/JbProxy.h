#pragma once

#include "NyLogV2/Log.h"
#include "PjOpus/OpusCodecConfig.h"
#include "Utils/RawMemPool.h"

#include <pjmedia/stream.h>

#include <cstdint>
#include <boost/circular_buffer.hpp>

#include <memory>

namespace PjOpus {

struct JbPeekResult {
    int m_type;
    int m_seq;
    const void* m_data;
    unsigned m_size;
};

// The peek of pjmedia's jitter buffer at its head.
JbPeekResult PjmediaJbPeek(pjmedia_jbuf* jb);

// The codec's only way to its stream's jitter buffer. With a proxy, frames are pulled into a
// small cache and handed out pre-cache - 1 calls later, so that the frame after a lost one is at
// hand for FEC. Runs under the stream's jitter-buffer lock; no lock of its own.
class JbProxy {
public:
    class Proxy {
    public:
        Proxy(NyLogV2::Log& log, const OpusCodecConfig& config);
        ~Proxy();
        Proxy(const Proxy&) = delete;
        Proxy& operator=(const Proxy&) = delete;

        void Get(CodecExtJbGet& params);
        JbPeekResult Peek(pjmedia_jbuf* jb);

    private:
        struct Entry {
            Utils::RawMemPool::Block m_block;
            unsigned m_size;
            char m_type;
            std::uint32_t m_bitInfo;
            std::uint32_t m_ts;
            int m_seq;
        };

        void GetFromJb(pjmedia_jbuf* jb);
        void LazyInitPool(pjmedia_jbuf* jb);

        NyLogV2::Log& m_log;
        unsigned m_preCache;
        unsigned m_lostN;
        bool m_tracing;
        std::unique_ptr<Utils::RawMemPool> m_pool;
        // At most pre-cache entries: a ring, so the steady state allocates nothing.
        boost::circular_buffer<Entry> m_cache;
        unsigned m_getCounter = 0;
    };

    JbProxy(const NyLogV2::Log& parent, const OpusCodecConfig& config);

    void Get(CodecExtJbGet& params);
    JbPeekResult Peek(pjmedia_jbuf* jb);

private:
    NyLogV2::Log m_log;
    std::unique_ptr<Proxy> m_proxy;
};

}  // namespace PjOpus
