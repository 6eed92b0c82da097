#include "ESS/internal/HooksList.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ESS/Assert.h"
#include "ESS/ExceptionHook.h"

namespace ESS::detail {

void HooksList::Add(ExceptionHook* pHook)
{
    const auto p = std::find(m_list.begin(), m_list.end(), pHook);
    ESS_ASSERT(p == m_list.end());
    m_list.push_back(pHook);
}

void HooksList::Remove(ExceptionHook* pHook)
{
    const auto p = std::find(m_list.begin(), m_list.end(), pHook);
    ESS_ASSERT(p != m_list.end());
    if (p != m_list.end())
        m_list.erase(p);
}

void HooksList::Process(const BaseException* pE)
{
    // Walk a snapshot: a hook may register or unregister hooks (same thread, recursive mutex).
    const std::vector<ExceptionHook*> hooks(m_list.begin(), m_list.end());
    for (ExceptionHook* hook : hooks) {
        if (std::find(m_list.begin(), m_list.end(), hook) == m_list.end())
            continue;
        try {
            hook->Hook(pE);
        } catch (const BreakHookChain&) {
            return;
        } catch (const HookRethrow&) {
            throw;
        } catch (const std::exception& e) {
            Abort(&e);
        } catch (...) {
            Abort(nullptr);
        }
    }
}

void HooksList::Abort(const std::exception* e)
{
    std::string text = "Exception in exception hook, aborted";
    if (e != nullptr) {
        text += "\n";
        text += e->what();
    }
    RaiseAssertion(ToWide(text), ESS_HERE, true);
}

}  // namespace ESS::detail
