#pragma once

#include <exception>
#include <list>

namespace ESS {
class BaseException;
class ExceptionHook;
}

namespace ESS::detail {

// The registered hooks in registration order, without duplicates; it does not own them.
// Used only under the error mutex.
class HooksList {
public:
    void Add(ExceptionHook* p);
    void Remove(ExceptionHook* p);
    void Process(const BaseException* pE);

private:
    static void Abort(const std::exception* e);

    std::list<ExceptionHook*> m_list;
};

}  // namespace ESS::detail
