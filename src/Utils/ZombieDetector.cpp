#include "Utils/ZombieDetector.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "ESS/Assert.h"

namespace Utils {

class ZombieDetector::MemBlock {
public:
    // Only the capture mark is set: the rest holds whatever the allocator left there, which is
    // how a block that still carries an earlier detector's address is recognised.
    static MemBlock* Allocate()
    {
        void* memory = std::malloc(sizeof(MemBlock));
        ESS_ASSERT(memory != nullptr);
        auto* block = static_cast<MemBlock*>(memory);
        block->m_captured = false;
        return block;
    }

    static void Free(MemBlock* block)
    {
        if (block->m_captured)
            block->m_aliveSignature = 0;
        std::free(block);
    }

    bool Capture(const ZombieDetector* owner)
    {
        ESS_ASSERT(!m_captured);
        ESS_ASSERT(owner != 0);
        if (m_owner == owner)
            return false;
        m_captured = true;
        m_headerSignature = kHeaderSignature;
        m_owner = owner;
        m_aliveSignature = kAliveSignature;
        return true;
    }

    bool Validate(const ZombieDetector* owner, const char** reason) const
    {
        ESS_ASSERT(owner != 0);
        const char* why = nullptr;
        if (!m_captured)
            why = "Not captured!";
        else if (m_headerSignature != kHeaderSignature)
            why = "Bad header signature";
        else if (m_aliveSignature != kAliveSignature)
            why = "Bad alive signature";
        else if (m_owner != owner)
            why = "Different owner";
        if (reason != nullptr)
            *reason = why;
        return why == nullptr;
    }

private:
    bool m_captured;
    std::uint32_t m_headerSignature;
    const ZombieDetector* m_owner;
    std::uint32_t m_aliveSignature;
};

ZombieDetector::ZombieDetector(const char* ctorInfo)
{
    Init(ctorInfo);
}

ZombieDetector::~ZombieDetector()
{
    if (m_block != nullptr)
        MemBlock::Free(m_block);
    // Volatile stores: the optimiser drops plain stores into an object whose life ends here, and
    // a call through the dead owner must find the wiped fields.
    *static_cast<MemBlock* volatile*>(&m_block) = nullptr;
    *static_cast<volatile std::uintptr_t*>(&m_blockCheck) = 0;
}

void ZombieDetector::Init(const char* ctorInfo)
{
    m_ctorInfo = ctorInfo;
    std::vector<MemBlock*> failed;
    for (;;) {
        MemBlock* block = MemBlock::Allocate();
        if (block->Capture(this)) {
            m_block = block;
            m_blockCheck = ~reinterpret_cast<std::uintptr_t>(block);
            break;
        }
        // A left-over of an earlier detector at this address: keep it allocated so that the
        // next allocation gets other memory.
        failed.push_back(block);
        if (failed.size() >= kCollisionLimit) {
            for (MemBlock* b : failed)
                MemBlock::Free(b);
            ESS_HALT("ZombieDetector -- collision limit");
            return;
        }
    }
    for (MemBlock* b : failed)
        MemBlock::Free(b);
}

void ZombieDetector::AssertAlive(const char* assertInfo) const
{
    const char* reason = nullptr;
    if (m_block == nullptr)
        reason = "Null memory block";
    else if ((reinterpret_cast<std::uintptr_t>(m_block) & m_blockCheck) != 0)
        reason = "Bad pointer to block";
    else if (m_block->Validate(this, &reason))
        return;
    std::string report = std::string("Zombie detected!") + " MemInfo: " + reason;
    if (m_ctorInfo != nullptr)
        report += std::string("; Ctor Info: ") + m_ctorInfo;
    if (assertInfo != nullptr)
        report += std::string("; Assert Info: ") + assertInfo;
    ESS_HALT(report);
}

}  // namespace Utils
