#include "ESS/ExceptionHook.h"

#include <QMutexLocker>

#include "ESS/Assert.h"
#include "ESS/internal/ErrorMutex.h"
#include "ESS/internal/HooksList.h"

namespace ESS {

namespace {
// Made by the first registration and never freed.
detail::HooksList* g_hooksList = nullptr;
}

ExceptionHook::ExceptionHook()
{
    RegisterHook(this);
}

ExceptionHook::~ExceptionHook()
{
    UnregisterHook(this);
}

void RegisterHook(ExceptionHook* pHook)
{
    QMutexLocker lock(&detail::ErrorMutex());
    if (g_hooksList == nullptr)
        g_hooksList = new detail::HooksList;
    ESS_ASSERT(pHook);
    g_hooksList->Add(pHook);
}

void UnregisterHook(ExceptionHook* pHook)
{
    QMutexLocker lock(&detail::ErrorMutex());
    detail::HooksList* pHooksList = g_hooksList;
    ESS_ASSERT(pHooksList);
    ESS_ASSERT(pHook);
    if (pHooksList != nullptr)
        pHooksList->Remove(pHook);
}

void ProcessHook(const BaseException* pE)
{
    QMutexLocker lock(&detail::ErrorMutex());
    ESS_ASSERT(pE);
    if (g_hooksList != nullptr)
        g_hooksList->Process(pE);
}

}  // namespace ESS
