#include "Platform/WinImpl/WinExcept/SignalRecord.h"

namespace WinExcept {

std::uint32_t CodeOfSignal(int sig, int siCode)
{
    switch (sig) {
    case SIGSEGV:
        return kAccessViolation;
    case SIGBUS:
        return siCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL:
        return (siCode == ILL_PRVOPC || siCode == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
    case SIGTRAP:
        return siCode == TRAP_TRACE ? 0x80000004 : 0x80000003;
    case SIGFPE:
        switch (siCode) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    default:
        return 0;
    }
}

void RecordFromSignal(int sig, const siginfo_t* si, const ucontext_t* uc, ExceptionRecord& record)
{
    record = ExceptionRecord{};
    record.m_code = CodeOfSignal(sig, si->si_code);
#if defined(__x86_64__)
    const auto pc = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    const auto sp = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
    const auto pageFaultError = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
#else
    const auto pc = reinterpret_cast<std::uint64_t>(si->si_addr);
    const std::uint64_t sp = 0;
    const std::uint64_t pageFaultError = 0;
    (void)uc;
#endif
    record.m_address = pc;
    if (sig != SIGSEGV)
        return;
    const auto touched = reinterpret_cast<std::uint64_t>(si->si_addr);
    // A frame that does not fit any more touches the guard page right under the stack pointer.
    constexpr std::uint64_t kBelow = 64 * 1024;
    constexpr std::uint64_t kAbove = 256;
    if (sp != 0 && touched + kBelow >= sp && touched <= sp + kAbove) {
        record.m_code = kStackOverflow;
        return;
    }
    // Bit 1 of the page-fault error code: a write; bit 4: an instruction fetch.
    record.m_information[0] = (pageFaultError & 0x10) ? 8 : (pageFaultError & 0x2) ? 1 : 0;
    record.m_information[1] = touched;
    record.m_numberParameters = 2;
}

}  // namespace WinExcept
