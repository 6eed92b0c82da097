#pragma once

#include <string>

#include <pjmedia/endpoint.h>

namespace PjShared {

// A named pool of the media endpoint (4096 bytes, growing by 1024), released when it goes.
class EndptPool {
public:
    static constexpr pj_size_t kInitialSize = 4096;
    static constexpr pj_size_t kIncrement = 1024;

    // A null endpoint ("endpt != 0") or a pool the endpoint cannot make ("m_p != 0") is a failed
    // assertion.
    EndptPool(pjmedia_endpt* endpt, const std::string& name);
    ~EndptPool();
    EndptPool(const EndptPool&) = delete;
    EndptPool& operator=(const EndptPool&) = delete;

    pj_pool_t* Get() const { return m_p; }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    pj_pool_t* m_p = nullptr;
};

}  // namespace PjShared
