#include "Utils/DeadlockDetector.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "ESS/Assert.h"
#include "Utils/ThreadNames.h"

namespace Utils {

namespace {

struct Blocks {
    std::mutex m_mutex;
    std::vector<DeadlockDetector::Edge> m_edges;  // in registration order
};

// Never destroyed: waits may still end while the process exits.
Blocks& TheBlocks()
{
    static Blocks* const blocks = new Blocks;
    return *blocks;
}

[[maybe_unused]] Blocks& g_blocks = TheBlocks();

auto Find(std::vector<DeadlockDetector::Edge>& edges, Platform::ThreadId waiting, Platform::ThreadId target)
{
    return std::find_if(edges.begin(), edges.end(), [&](const DeadlockDetector::Edge& e) {
        return e.m_waiting == waiting && e.m_target == target;
    });
}

}  // namespace

boost::function<void()> DeadlockDetector::RegisterBlock(Platform::ThreadId waiting, Platform::ThreadId target)
{
    const Edge edge{waiting, target};
    {
        Blocks& blocks = TheBlocks();
        const std::lock_guard<std::mutex> lock(blocks.m_mutex);
        if (Find(blocks.m_edges, waiting, target) != blocks.m_edges.end())
            Fail("duplicate", edge);
        else if (Find(blocks.m_edges, target, waiting) != blocks.m_edges.end())
            Fail("Deadlock detected", edge);
        else
            blocks.m_edges.push_back(edge);
    }
    return [edge] { Remove(edge); };
}

void DeadlockDetector::Fail(const std::string& text, const Edge& edge)
{
    const ThreadNames& names = ThreadNames::Instance();
    ESS_HALT(text + "; " + names.DescribeThread(edge.m_waiting) + " -> " + names.DescribeThread(edge.m_target));
}

void DeadlockDetector::Remove(const Edge& edge)
{
    Blocks& blocks = TheBlocks();
    const std::lock_guard<std::mutex> lock(blocks.m_mutex);
    const auto i = Find(blocks.m_edges, edge.m_waiting, edge.m_target);
    if (i == blocks.m_edges.end()) {
        ESS_HALT("i >= 0");
        return;
    }
    blocks.m_edges.erase(i);
}

}  // namespace Utils
