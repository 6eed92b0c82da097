#include "ESS/AssertElse.h"

#include <atomic>

#include "ESS/Assert.h"

namespace ESS {

namespace {

std::atomic<AssertElse::IHook*> g_hook{nullptr};

}  // namespace

std::wstring AssertElse::Report::Text() const
{
    return m_message.empty() ? m_condition : m_condition + L" // " + m_message;
}

AssertElse::IHook* AssertElse::SetHook(IHook* hook) { return g_hook.exchange(hook); }

void AssertElse::Check(bool condition, const char* conditionText, const CppLocation& location,
                       const std::wstring& message)
{
    if (condition)
        return;
    const Report report{ToWide(conditionText), location, message};
    IHook* hook = g_hook.load();
    if (hook != nullptr) {
        hook->OnAssertElse(report);
        return;
    }
    RaiseAssertion(report.Text(), location, true);
}

}  // namespace ESS
