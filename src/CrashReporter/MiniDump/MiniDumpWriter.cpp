#include "CrashReporter/MiniDump/MiniDumpWriter.h"

#include <cpuid.h>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <QString>

#include "CrashReporter/MiniDump/MiniDumpFormat.h"
#include "CrashReporter/MiniDump/ThreadParking.h"
#include "Utils/StringUtils.h"

namespace CrashReporter::MiniDump {

namespace {

constexpr std::size_t kMaxStreams = 24;
constexpr std::uint64_t kStackBelowSp = 128;
constexpr std::uint64_t kMaxStack = 64 * 1024;
constexpr std::uint64_t kAroundIp = 256;
constexpr int kParkWaitMs = 200;
// A full dump leaves out single mappings above this size (sanitizer shadow, reserved arenas)
// and stops adding memory past the total.
constexpr std::uint64_t kMaxMapping = 64ull * 1024 * 1024;
constexpr std::uint64_t kMaxFullMemory = 1024ull * 1024 * 1024;

// The file's body after the header and the stream directory, built in memory.
class Body {
public:
    explicit Body(std::size_t start) : m_start(start) {}

    std::uint32_t Rva() const { return static_cast<std::uint32_t>(m_start + m_data.size()); }

    void Align(std::size_t n)
    {
        while ((m_start + m_data.size()) % n != 0)
            m_data.push_back(0);
    }

    std::uint32_t Append(const void* data, std::size_t size)
    {
        const std::uint32_t rva = Rva();
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_data.insert(m_data.end(), bytes, bytes + size);
        return rva;
    }

    template <class T>
    std::uint32_t AppendRecord(const T& record)
    {
        return Append(&record, sizeof(T));
    }

    // A length-prefixed UTF-16 string with its terminating zero.
    std::uint32_t AppendString(const std::string& utf8)
    {
        Align(4);
        const QString text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
        const auto length = static_cast<std::uint32_t>(text.size() * 2);
        const std::uint32_t rva = AppendRecord(length);
        Append(text.utf16(), length);
        const std::uint16_t zero = 0;
        AppendRecord(zero);
        return rva;
    }

    template <class T>
    T* At(std::uint32_t rva)
    {
        return reinterpret_cast<T*>(m_data.data() + (rva - m_start));
    }

    const std::vector<std::uint8_t>& Data() const { return m_data; }

private:
    std::size_t m_start;
    std::vector<std::uint8_t> m_data;
};

std::string ReadWholeFile(const char* path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::string ReadLink(const std::string& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof(buffer));
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Reads own memory without faulting: the bytes that could be read from the start.
std::size_t ReadMemory(std::uint64_t address, std::size_t size, std::uint8_t* out)
{
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

ContextAmd64 ContextOf(const ucontext_t* uc, const unsigned char* fpState)
{
    ContextAmd64 c{};
    c.m_contextFlags = kContextAmd64Full;
    if (uc == nullptr)
        return c;
    const greg_t* g = uc->uc_mcontext.gregs;
    c.m_rax = static_cast<std::uint64_t>(g[REG_RAX]);
    c.m_rcx = static_cast<std::uint64_t>(g[REG_RCX]);
    c.m_rdx = static_cast<std::uint64_t>(g[REG_RDX]);
    c.m_rbx = static_cast<std::uint64_t>(g[REG_RBX]);
    c.m_rsp = static_cast<std::uint64_t>(g[REG_RSP]);
    c.m_rbp = static_cast<std::uint64_t>(g[REG_RBP]);
    c.m_rsi = static_cast<std::uint64_t>(g[REG_RSI]);
    c.m_rdi = static_cast<std::uint64_t>(g[REG_RDI]);
    c.m_r8 = static_cast<std::uint64_t>(g[REG_R8]);
    c.m_r9 = static_cast<std::uint64_t>(g[REG_R9]);
    c.m_r10 = static_cast<std::uint64_t>(g[REG_R10]);
    c.m_r11 = static_cast<std::uint64_t>(g[REG_R11]);
    c.m_r12 = static_cast<std::uint64_t>(g[REG_R12]);
    c.m_r13 = static_cast<std::uint64_t>(g[REG_R13]);
    c.m_r14 = static_cast<std::uint64_t>(g[REG_R14]);
    c.m_r15 = static_cast<std::uint64_t>(g[REG_R15]);
    c.m_rip = static_cast<std::uint64_t>(g[REG_RIP]);
    c.m_eFlags = static_cast<std::uint32_t>(g[REG_EFL]);
    // REG_CSGSFS: cs in bits 0-15, gs 16-31, fs 32-47.
    const auto segments = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    c.m_segCs = static_cast<std::uint16_t>(segments & 0xFFFF);
    c.m_segGs = static_cast<std::uint16_t>((segments >> 16) & 0xFFFF);
    c.m_segFs = static_cast<std::uint16_t>((segments >> 32) & 0xFFFF);
    c.m_segSs = 0x2b;
    if (fpState == nullptr && uc->uc_mcontext.fpregs != nullptr)
        fpState = reinterpret_cast<const unsigned char*>(uc->uc_mcontext.fpregs);
    if (fpState != nullptr) {
        std::memcpy(c.m_fltSave, fpState, sizeof(c.m_fltSave));
        std::memcpy(&c.m_mxCsr, fpState + 24, sizeof(c.m_mxCsr));
    }
    return c;
}

struct ThreadSource {
    pid_t m_tid = 0;
    ContextAmd64 m_context{};
};

struct MemoryRange {
    std::uint64_t m_start = 0;
    std::uint32_t m_size = 0;
    std::uint32_t m_rva = 0;
};

// Copies [start, start + size) of own memory into the body; the range as far as it was readable.
MemoryRange AddMemory(Body& body, std::uint64_t start, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    const std::size_t n = ReadMemory(start, size, bytes.data());
    MemoryRange range;
    range.m_start = start;
    range.m_size = static_cast<std::uint32_t>(n);
    body.Align(8);
    range.m_rva = body.Append(bytes.data(), n);
    return range;
}

void AddSystemInfo(Body& body, std::vector<Directory>& dir)
{
    SystemInfo info{};
    info.m_processorArchitecture = kArchitectureAmd64;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        info.m_vendorId[0] = b;
        info.m_vendorId[1] = d;
        info.m_vendorId[2] = c;
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        info.m_versionInformation = a;
        info.m_featureInformation = d;
        const unsigned family = (a >> 8) & 0xF;
        const unsigned model = ((a >> 4) & 0xF) | (family >= 6 ? ((a >> 12) & 0xF0) : 0);
        info.m_processorLevel = static_cast<std::uint16_t>(family == 0xF ? family + ((a >> 20) & 0xFF) : family);
        info.m_processorRevision = static_cast<std::uint16_t>((model << 8) | (a & 0xF));
    }
    info.m_numberOfProcessors = static_cast<std::uint8_t>(std::min<long>(::sysconf(_SC_NPROCESSORS_ONLN), 255));
    info.m_platformId = kPlatformLinux;
    utsname names{};
    std::string csd;
    if (::uname(&names) == 0) {
        unsigned major = 0, minor = 0, build = 0;
        std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
        info.m_majorVersion = major;
        info.m_minorVersion = minor;
        info.m_buildNumber = build;
        csd = std::string(names.sysname) + " " + names.nodename + " " + names.release + " " + names.version + " " +
              names.machine;
    }
    body.Align(4);
    const std::uint32_t rva = body.AppendRecord(info);
    const std::uint32_t csdRva = body.AppendString(csd);
    body.At<SystemInfo>(rva)->m_csdVersionRva = csdRva;
    dir.push_back({kSystemInfoStream, {sizeof(SystemInfo), rva}});
}

struct ModuleSource {
    std::string m_name;
    std::uint64_t m_base = 0;
    std::uint64_t m_size = 0;
    std::vector<std::uint8_t> m_buildId;
};

int CollectModule(dl_phdr_info* info, std::size_t, void* data)
{
    auto& list = *static_cast<std::vector<ModuleSource>*>(data);
    std::uint64_t low = UINT64_MAX, high = 0;
    ModuleSource module;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            low = std::min<std::uint64_t>(low, ph.p_vaddr);
            high = std::max<std::uint64_t>(high, ph.p_vaddr + ph.p_memsz);
        } else if (ph.p_type == PT_NOTE && module.m_buildId.empty()) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + ph.p_vaddr);
            const std::uint8_t* end = p + ph.p_memsz;
            while (p + sizeof(ElfW(Nhdr)) <= end) {
                const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
                const std::uint8_t* name = p + sizeof(ElfW(Nhdr));
                const std::uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
                if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                    module.m_buildId.assign(desc, desc + note->n_descsz);
                    break;
                }
                p = desc + ((note->n_descsz + 3) & ~3u);
            }
        }
    }
    if (low == UINT64_MAX)
        return 0;
    module.m_name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (module.m_name.empty())
        module.m_name = list.empty() ? ReadLink("/proc/self/exe") : std::string("[unnamed]");
    module.m_base = info->dlpi_addr + low;
    module.m_size = high - low;
    list.push_back(std::move(module));
    return 0;
}

void AddModules(Body& body, std::vector<Directory>& dir)
{
    std::vector<ModuleSource> sources;
    ::dl_iterate_phdr(&CollectModule, &sources);
    std::vector<Module> modules(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Module& m = modules[i];
        m = Module{};
        m.m_baseOfImage = sources[i].m_base;
        m.m_sizeOfImage = static_cast<std::uint32_t>(sources[i].m_size);
        m.m_moduleNameRva = body.AppendString(sources[i].m_name);
        if (!sources[i].m_buildId.empty()) {
            body.Align(4);
            const std::uint32_t rva = body.AppendRecord(kCvSignatureElfBuildId);
            body.Append(sources[i].m_buildId.data(), sources[i].m_buildId.size());
            m.m_cvRecord = {static_cast<std::uint32_t>(4 + sources[i].m_buildId.size()), rva};
        }
    }
    body.Align(4);
    const auto count = static_cast<std::uint32_t>(modules.size());
    const std::uint32_t rva = body.AppendRecord(count);
    for (const Module& m : modules)
        body.AppendRecord(m);
    dir.push_back({kModuleListStream, {static_cast<std::uint32_t>(4 + modules.size() * sizeof(Module)), rva}});
}

void AddThreads(Body& body, std::vector<Directory>& dir, const std::vector<ThreadSource>& threads, bool full,
                std::uint32_t& firstContextRva)
{
    std::vector<Thread> records(threads.size());
    std::vector<MemoryRange> memory;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const ContextAmd64& context = threads[i].m_context;
        Thread& t = records[i];
        t = Thread{};
        t.m_threadId = static_cast<std::uint32_t>(threads[i].m_tid);
        body.Align(16);
        t.m_threadContext = {sizeof(ContextAmd64), body.AppendRecord(context)};
        if (i == 0)
            firstContextRva = t.m_threadContext.m_rva;
        if (context.m_rsp != 0) {
            const MemoryRange stack = AddMemory(body, context.m_rsp - kStackBelowSp, kMaxStack);
            t.m_stack = {stack.m_start, {stack.m_size, stack.m_rva}};
            if (stack.m_size != 0)
                memory.push_back(stack);
        }
        if (context.m_rip != 0 && !full) {
            const MemoryRange code = AddMemory(body, context.m_rip - kAroundIp / 2, kAroundIp);
            if (code.m_size != 0)
                memory.push_back(code);
        }
    }
    body.Align(4);
    const auto count = static_cast<std::uint32_t>(records.size());
    const std::uint32_t rva = body.AppendRecord(count);
    for (const Thread& t : records)
        body.AppendRecord(t);
    dir.push_back({kThreadListStream, {static_cast<std::uint32_t>(4 + records.size() * sizeof(Thread)), rva}});
    if (full)
        return;
    // Ranges of the list must not overlap: a thread's code may lie in another's copy, never in a
    // stack; stacks of different threads do not overlap.
    std::sort(memory.begin(), memory.end(), [](const MemoryRange& a, const MemoryRange& b) { return a.m_start < b.m_start; });
    std::vector<MemoryRange> kept;
    for (const MemoryRange& range : memory) {
        if (!kept.empty() && range.m_start < kept.back().m_start + kept.back().m_size)
            continue;
        kept.push_back(range);
    }
    body.Align(4);
    const auto ranges = static_cast<std::uint32_t>(kept.size());
    const std::uint32_t listRva = body.AppendRecord(ranges);
    for (const MemoryRange& range : kept)
        body.AppendRecord(MemoryDescriptor{range.m_start, {range.m_size, range.m_rva}});
    dir.push_back(
        {kMemoryListStream, {static_cast<std::uint32_t>(4 + kept.size() * sizeof(MemoryDescriptor)), listRva}});
}

void AddException(Body& body, std::vector<Directory>& dir, const FaultInfo& fault, std::uint32_t contextRva)
{
    ExceptionStream stream{};
    stream.m_threadId = static_cast<std::uint32_t>(fault.m_threadId);
    stream.m_exceptionRecord.m_exceptionCode = static_cast<std::uint32_t>(fault.m_signal);
    stream.m_exceptionRecord.m_exceptionFlags = static_cast<std::uint32_t>(fault.m_siCode);
    stream.m_exceptionRecord.m_exceptionAddress = fault.m_address;
    stream.m_exceptionRecord.m_numberParameters = 2;
    stream.m_exceptionRecord.m_exceptionInformation[0] = fault.m_touched;
    stream.m_exceptionRecord.m_exceptionInformation[1] = fault.m_code;
    stream.m_threadContext = {sizeof(ContextAmd64), contextRva};
    body.Align(4);
    dir.push_back({kExceptionStream, {sizeof(ExceptionStream), body.AppendRecord(stream)}});
}

void AddMiscInfo(Body& body, std::vector<Directory>& dir)
{
    MiscInfo info{};
    info.m_sizeOfInfo = sizeof(MiscInfo);
    info.m_flags1 = kMiscProcessId;
    info.m_processId = static_cast<std::uint32_t>(::getpid());
    // /proc/self/stat: the fields after the command's closing parenthesis, utime 14, stime 15,
    // starttime 22 (clock ticks after boot).
    const std::string stat = ReadWholeFile("/proc/self/stat");
    const std::size_t close = stat.rfind(')');
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (close != std::string::npos && ticks > 0) {
        unsigned long long utime = 0, stime = 0, start = 0;
        if (std::sscanf(stat.c_str() + close + 1,
                        " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d %*d %llu",
                        &utime, &stime, &start) == 3) {
            const std::string procStat = ReadWholeFile("/proc/stat");
            const std::size_t at = procStat.find("btime ");
            const unsigned long long boot = at != std::string::npos ? std::strtoull(procStat.c_str() + at + 6, nullptr, 10) : 0;
            info.m_flags1 |= kMiscProcessTimes;
            info.m_processCreateTime = static_cast<std::uint32_t>(boot + start / static_cast<unsigned long long>(ticks));
            info.m_processUserTime = static_cast<std::uint32_t>(utime / static_cast<unsigned long long>(ticks));
            info.m_processKernelTime = static_cast<std::uint32_t>(stime / static_cast<unsigned long long>(ticks));
        }
    }
    body.Align(4);
    dir.push_back({kMiscInfoStream, {sizeof(MiscInfo), body.AppendRecord(info)}});
}

void AddFileStream(Body& body, std::vector<Directory>& dir, std::uint32_t type, const char* path)
{
    const std::string text = ReadWholeFile(path);
    body.Align(4);
    dir.push_back({type, {static_cast<std::uint32_t>(text.size()), body.Append(text.data(), text.size())}});
}

void AddHandles(Body& body, std::vector<Directory>& dir)
{
    std::vector<HandleDescriptor> handles;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            const std::string target = ReadLink(std::string("/proc/self/fd/") + entry->d_name);
            const char* type = Utils::StartsWith(target, "socket:") ? "Socket" : Utils::StartsWith(target, "pipe:") ? "Pipe" : "File";
            HandleDescriptor h{};
            h.m_handle = std::strtoull(entry->d_name, nullptr, 10);
            h.m_typeNameRva = body.AppendString(type);
            h.m_objectNameRva = body.AppendString(target);
            h.m_handleCount = 1;
            handles.push_back(h);
        }
        ::closedir(fds);
    }
    body.Align(4);
    const HandleDataStream header{sizeof(HandleDataStream), sizeof(HandleDescriptor),
                                  static_cast<std::uint32_t>(handles.size()), 0};
    const std::uint32_t rva = body.AppendRecord(header);
    for (const HandleDescriptor& h : handles)
        body.AppendRecord(h);
    dir.push_back({kHandleDataStream,
                   {static_cast<std::uint32_t>(sizeof(HandleDataStream) + handles.size() * sizeof(HandleDescriptor)), rva}});
}

// The readable private and file mappings of /proc/self/maps, without the special ones.
std::vector<MemoryDescriptor64> ReadableMappings()
{
    std::vector<MemoryDescriptor64> ranges;
    const std::string maps = ReadWholeFile("/proc/self/maps");
    std::uint64_t total = 0;
    std::size_t pos = 0;
    while (pos < maps.size()) {
        std::size_t end = maps.find('\n', pos);
        if (end == std::string::npos)
            end = maps.size();
        const std::string line = maps.substr(pos, end - pos);
        pos = end + 1;
        unsigned long long low = 0, high = 0;
        char perms[8] = {};
        int nameAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %*s %*s %*s %n", &low, &high, perms, &nameAt) < 3)
            continue;
        const std::string name = nameAt > 0 ? line.substr(static_cast<std::size_t>(nameAt)) : std::string();
        if (perms[0] != 'r' || name == "[vvar]" || name == "[vsyscall]" || Utils::StartsWith(name, "/dev/"))
            continue;
        const std::uint64_t size = high - low;
        if (size > kMaxMapping || total + size > kMaxFullMemory)
            continue;
        total += size;
        ranges.push_back({low, size});
    }
    return ranges;
}

bool WriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Appends the full-memory list at the end of the body and writes its bytes after the body; a
// range that cannot be read any more is written as zeros (its size is already in the list).
bool WriteMemory64(int fd, Body& body, std::vector<Directory>& dir, std::uint64_t& fileEnd)
{
    const std::vector<MemoryDescriptor64> ranges = ReadableMappings();
    body.Align(8);
    const std::uint32_t rva = body.Rva();
    const std::uint64_t count = ranges.size();
    body.AppendRecord(count);
    const std::uint64_t baseRva = body.Rva() + ranges.size() * sizeof(MemoryDescriptor64);
    body.AppendRecord(baseRva);
    for (const MemoryDescriptor64& range : ranges)
        body.AppendRecord(range);
    dir.push_back({kMemory64ListStream, {static_cast<std::uint32_t>(16 + ranges.size() * sizeof(MemoryDescriptor64)), rva}});
    std::uint64_t offset = baseRva;
    std::vector<std::uint8_t> chunk(1024 * 1024);
    for (const MemoryDescriptor64& range : ranges) {
        for (std::uint64_t done = 0; done < range.m_dataSize;) {
            const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), range.m_dataSize - done));
            const std::size_t read = ReadMemory(range.m_startOfMemoryRange + done, size, chunk.data());
            std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(read), chunk.begin() + static_cast<std::ptrdiff_t>(size), 0);
            if (!WriteAll(fd, chunk.data(), size, offset))
                return false;
            offset += size;
            done += size;
        }
    }
    fileEnd = offset;
    return true;
}

}  // namespace

bool Write(int fd, std::uint32_t type, const FaultInfo* fault)
{
    const bool full = (type & kTypeFull) == kTypeFull;
    const std::size_t start = sizeof(Header) + kMaxStreams * sizeof(Directory);
    Body body(start);
    std::vector<Directory> dir;

    // The calling thread first: the fault's registers, or its own at this point.
    std::vector<ThreadSource> threads;
    ThreadSource self;
    self.m_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (fault != nullptr && fault->m_context != nullptr) {
        self.m_context = ContextOf(fault->m_context, nullptr);
    } else {
        ucontext_t own;
        ::getcontext(&own);
        self.m_context = ContextOf(&own, nullptr);
    }
    threads.push_back(self);
    std::uint64_t fileEnd = 0;
    bool written = true;
    {
        const ThreadParking parking(kParkWaitMs);
        for (const ParkedThread& parked : parking.Threads()) {
            ThreadSource other;
            other.m_tid = parked.m_tid;
            if (parked.m_parked)
                other.m_context = ContextOf(&parked.m_context, parked.m_hasFpState ? parked.m_fpState : nullptr);
            else
                other.m_context = ContextOf(nullptr, nullptr);
            threads.push_back(other);
        }
        AddSystemInfo(body, dir);
        std::uint32_t selfContextRva = 0;
        AddThreads(body, dir, threads, full, selfContextRva);
        AddModules(body, dir);
        if (fault != nullptr)
            AddException(body, dir, *fault, selfContextRva);
        AddMiscInfo(body, dir);
        AddFileStream(body, dir, kLinuxCpuInfo, "/proc/cpuinfo");
        AddFileStream(body, dir, kLinuxProcStatus, "/proc/self/status");
        AddFileStream(body, dir, kLinuxLsbRelease, "/etc/os-release");
        AddFileStream(body, dir, kLinuxCmdLine, "/proc/self/cmdline");
        AddFileStream(body, dir, kLinuxEnviron, "/proc/self/environ");
        AddFileStream(body, dir, kLinuxAuxv, "/proc/self/auxv");
        AddFileStream(body, dir, kLinuxMaps, "/proc/self/maps");
        if (full) {
            AddHandles(body, dir);
            written = WriteMemory64(fd, body, dir, fileEnd);
        }
    }

    Header header{};
    header.m_signature = kSignature;
    header.m_version = kVersion;
    header.m_numberOfStreams = static_cast<std::uint32_t>(dir.size());
    header.m_streamDirectoryRva = sizeof(Header);
    header.m_timeDateStamp = static_cast<std::uint32_t>(std::time(nullptr));
    header.m_flags = type;
    std::vector<std::uint8_t> head(start, 0);
    std::memcpy(head.data(), &header, sizeof(header));
    std::memcpy(head.data() + sizeof(Header), dir.data(), std::min(dir.size(), kMaxStreams) * sizeof(Directory));
    written = WriteAll(fd, head.data(), head.size(), 0) && written;
    written = WriteAll(fd, body.Data().data(), body.Data().size(), start) && written;
    return written;
}

}  // namespace CrashReporter::MiniDump
