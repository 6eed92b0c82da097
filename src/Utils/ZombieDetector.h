#pragma once

#include <cstdint>

namespace Utils {

// Lets an object that outside code calls back through plain pointers check that it is still
// alive: a heap block stamped with signatures and the owner's address, wiped when the owner dies.
// AssertAlive through a dead or overwritten owner ends the process with "Zombie detected!". No
// lock; AssertAlive only reads.
class ZombieDetector {
public:
    static constexpr std::uint32_t kHeaderSignature = 0x90C1;
    static constexpr std::uint32_t kAliveSignature = 0xA110E;
    static constexpr int kCollisionLimit = 32;

    // ctorInfo (may be null) names the owner in the report; it must outlive the detector.
    explicit ZombieDetector(const char* ctorInfo = nullptr);
    ~ZombieDetector();
    ZombieDetector(const ZombieDetector&) = delete;
    ZombieDetector& operator=(const ZombieDetector&) = delete;

    // A failed assertion "Zombie detected! MemInfo: <reason>[; Ctor Info: ..][; Assert Info: ..]"
    // unless the detector is alive and intact.
    void AssertAlive(const char* assertInfo = nullptr) const;

    class MemBlock;

private:
    void Init(const char* ctorInfo);

    MemBlock* m_block = nullptr;
    std::uintptr_t m_blockCheck = 0;
    const char* m_ctorInfo = nullptr;
};

}  // namespace Utils
