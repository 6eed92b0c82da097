#pragma once

#include <memory>
#include <vector>

#include "ESS/Assert.h"
#include "Utils/IVirtualDestroy.h"

namespace Utils {

// Owns objects known only as IVirtualDestroy and destroys them, last added first, when it is
// destroyed itself (later objects may use earlier ones).
class VirtDestroyList : public IVirtualDestroy {
public:
    VirtDestroyList() = default;
    VirtDestroyList(const VirtDestroyList&) = delete;
    VirtDestroyList& operator=(const VirtDestroyList&) = delete;
    ~VirtDestroyList() override
    {
        while (!m_items.empty())
            m_items.pop_back();
    }

    void Add(std::unique_ptr<IVirtualDestroy> item)
    {
        ESS_ASSERT(item != nullptr);
        m_items.push_back(std::move(item));
    }
    std::size_t Size() const { return m_items.size(); }

private:
    std::vector<std::unique_ptr<IVirtualDestroy>> m_items;
};

}  // namespace Utils
