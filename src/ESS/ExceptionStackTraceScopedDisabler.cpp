#include "ESS/ExceptionStackTraceScopedDisabler.h"

namespace ESS {

namespace {
thread_local bool t_stackTraceOff = false;
}

ExceptionStackTraceScopedDisabler::ExceptionStackTraceScopedDisabler() : m_previous(t_stackTraceOff)
{
    t_stackTraceOff = true;
}

ExceptionStackTraceScopedDisabler::~ExceptionStackTraceScopedDisabler()
{
    t_stackTraceOff = m_previous;
}

bool ExceptionStackTraceScopedDisabler::IsActive()
{
    return t_stackTraceOff;
}

}  // namespace ESS
