#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Base/Mutex.h"

namespace Utils {

class BaseSafeRef;
class SafeRefServer;

// The live references of one server, for its leak report. Own mutex; any thread.
class SafeRefServerDebug {
public:
    // A reference already listed is a failed assertion "Find(pRef) == m_list.end()".
    void Add(const BaseSafeRef* pRef, const SafeRefServer* server);
    // An unlisted reference is a failed assertion "i != m_list.end()".
    void Remove(const BaseSafeRef* pRef);
    // "~SafeRef list\n" + "Server <type>; Ref <description>\n" per reference; an empty list is a
    // failed assertion "m_list.size() > 0".
    std::string GetItemsInfo();

private:
    struct Entry {
        const BaseSafeRef* m_ref;
        std::string m_type;
    };

    std::vector<std::unique_ptr<Entry>> m_list;
    Platform::Mutex m_mutex;
    std::string m_type;
};

}  // namespace Utils
