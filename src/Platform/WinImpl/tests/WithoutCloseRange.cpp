// Runs a command where close_range fails with a given error, as on kernels before 5.9 (ENOSYS),
// on 5.9 and 5.10 with the close-on-exec flag (EINVAL) and in container sandboxes of that time
// (EPERM): a seccomp filter, inherited by every process the command starts, refuses the call.
//
//     WithoutCloseRange ENOSYS|EINVAL|EPERM <program> [arguments...]
//
// Ends with 77 where no filter can be installed.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "the filter knows the system call numbers of x86-64 and arm64 only"
#endif

constexpr int kCannotFilter = 77;

int ErrorOf(const char* name)
{
    for (const int e : {ENOSYS, EINVAL, EPERM})
        if (std::strcmp(name, strerrorname_np(e)) == 0)
            return e;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int error = argc >= 3 ? ErrorOf(argv[1]) : 0;
    if (error == 0) {
        std::fprintf(stderr, "usage: %s ENOSYS|EINVAL|EPERM <program> [arguments...]\n", argv[0]);
        return 2;
    }
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    // Without privileges a filter needs the promise that nothing gains any through an exec.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
        // A system without filters cannot show it: the test skips (ctest's SKIP_RETURN_CODE).
        std::perror("seccomp");
        return kCannotFilter;
    }
    // The filter bites: an empty range, which the kernel would accept, is refused.
    errno = 0;
    if (::syscall(SYS_close_range, ~0U, ~0U, 0) != -1 || errno != error) {
        std::fprintf(stderr, "close_range is not refused with %s\n", argv[1]);
        return 2;
    }
    ::execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
