#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <variant>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "Utils/ISafeRefOwner.h"

namespace Utils {

class SafeRefServerDebug;

// A reference was added (true) or removed (false).
struct SafeRefChanged {
    const BaseSafeRef* m_ref;
    bool m_added;
};

// The server dies with references still counted; the text is the leak report.
struct SafeRefLeak {
    std::string m_report;
};

using SafeRefEvent = std::variant<SafeRefChanged, SafeRefLeak>;

// Counts the references to the object it lives in. Destroying it while references are counted
// ends the process with the report "~SafeRefServer <count> TYPE {<type>}[ NAME <name>]
// [ EXTRA <debug list>]", unless a validity flag was given: then the flag becomes false and the
// object dies quietly. Inherit it virtually (through ISafeRefOwner), so that an object reaching it
// along several paths has one count.
class SafeRefServer : public virtual ISafeRefOwner {
public:
    explicit SafeRefServer(bool* validFlag = nullptr);
    ~SafeRefServer() override;
    SafeRefServer(const SafeRefServer&) = delete;
    SafeRefServer& operator=(const SafeRefServer&) = delete;

    void IncSafeRef(const BaseSafeRef* ref) const override;
    void DecSafeRef(const BaseSafeRef* ref) const override;

    // Diagnostics; set them while no reference is counted (before the object is shared).
    void SetSafeRefName(const std::string& name);
    // Keeps a list of the live references, printed in the leak report.
    void EnableSafeRefDebug();
    void SetSafeRefEventCallback(const boost::function<void(const SafeRefEvent&)>& callback);

    std::int32_t SafeRefCount() const { return m_count.load(); }

private:
    mutable std::atomic<std::int32_t> m_count{0};
    boost::shared_ptr<SafeRefServerDebug> m_debug;
    mutable std::string m_type;
    std::string m_name;
    bool* m_validFlag;
    boost::function<void(const SafeRefEvent&)> m_callback;
};

}  // namespace Utils
