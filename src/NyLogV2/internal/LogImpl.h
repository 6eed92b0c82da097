#pragma once

#include "NyLogV2/Log.h"
#include "NyLogV2/LogGroup.h"
#include "NyLogV2/Path.h"
#include "Utils/SafeRefServer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NyLogV2 {

class LogRoot;

// The body of a node: path, mask, parent and children. Children keep their parent's body alive;
// the tree changes only under the root's lock, the mask is read without it.
class Log::Impl : public Utils::SafeRefServer {
public:
    enum class LevelSrc { Inherited = 0, FromConfig = 1 };

    Impl(LogRoot& root, const std::shared_ptr<Impl>& parent, const std::string& name, CtorMode mode,
         ChildrenDetach detach, const void* owner);
    ~Impl();

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool Active(Level level) const;
    // Returns true when the level options gave this node its mask.
    bool ApplyMask(LevelMask mask, bool recursive, bool fromOptions);
    void Put(const Tag& tag, std::wstring text, bool checkActive);
    // The lines of an active level as records of one group (AddAll).
    void PutAll(std::vector<LogLine> lines);

    std::string AddChild(Impl* pC, const std::string& name, bool generator);
    void RemoveChild(Impl* pC);
    bool HasChild(const std::string& name) const;
    std::string VerifyAndMakeName(const std::string& name, bool generator);

    // remaining: owners of the body other than the handle being destroyed.
    void HandleDestruction(std::uint32_t remaining);

    std::string ChildrenText(bool full) const;
    void TreeText(bool shortNames, std::vector<std::string>& lines, int depth) const;

    LogRoot& Root() const { return m_root; }
    const Path& GetPath() const { return *m_path; }
    LevelMask Mask() const { return m_mask.load(std::memory_order_relaxed); }

private:
    LevelSrc Init(const std::shared_ptr<Impl>& parent, std::string name, CtorMode mode);

    LogRoot& m_root;
    std::shared_ptr<const Path> m_path;
    ChildrenDetach m_detach;
    std::atomic<LevelMask> m_mask;
    std::shared_ptr<Impl> m_parent;
    std::vector<Impl*> m_children;
    std::uint32_t m_nameCounter = 0;
};

namespace detail {

// Memory for a record's message, and the message's memory given back after the record was
// written, kept per thread so that records seldom allocate.
// The memory may hold an earlier text: the caller sets every character it uses.
std::wstring TakeMessageMemory();
void KeepMessageMemory(std::wstring&& message);

}  // namespace detail

}  // namespace NyLogV2
