/*
 * Declares the minidump records the writer emits, each laid out byte for byte as the file format
 * stores it. The structs use 4-byte packing, so 64-bit fields that follow an odd number of 32-bit
 * fields are not padded. The static_asserts at the end pin each record to its format size.
 * ContextAmd64 sits outside the packing, with 16-byte alignment.
 */
#pragma once

#include <cstdint>

// The records of the documented minidump file format that the writer uses (little-endian,
// 32-bit file offsets "RVA"), laid out as the format has them.
namespace CrashReporter::MiniDump {

constexpr std::uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr std::uint32_t kVersion = 0xA793;

// Stream types go into Directory entries; a reader finds each stream by this number.
enum StreamType : std::uint32_t {
    kThreadListStream = 3,
    kModuleListStream = 4,
    kMemoryListStream = 5,
    kExceptionStream = 6,
    kSystemInfoStream = 7,
    kMemory64ListStream = 9,
    kHandleDataStream = 12,
    kMiscInfoStream = 15,
    // The Linux streams of the public convention: copies of system files.
    kLinuxCpuInfo = 0x47670003,
    kLinuxProcStatus = 0x47670004,
    kLinuxLsbRelease = 0x47670005,
    kLinuxCmdLine = 0x47670006,
    kLinuxEnviron = 0x47670007,
    kLinuxAuxv = 0x47670008,
    kLinuxMaps = 0x47670009,
};

constexpr std::uint16_t kArchitectureAmd64 = 9;
constexpr std::uint32_t kPlatformLinux = 0x8201;
constexpr std::uint32_t kCvSignatureElfBuildId = 0x4270454C;  // "BpEL"
constexpr std::uint32_t kContextAmd64 = 0x00100000;
// Control, integer, segments and floating point registers.
constexpr std::uint32_t kContextAmd64Full = kContextAmd64 | 0x1 | 0x2 | 0x4 | 0x8;

#pragma pack(push, 4)

struct Header {
    std::uint32_t m_signature;
    std::uint32_t m_version;
    std::uint32_t m_numberOfStreams;
    std::uint32_t m_streamDirectoryRva;
    std::uint32_t m_checkSum;
    std::uint32_t m_timeDateStamp;
    std::uint64_t m_flags;
};

// A size and a 32-bit file offset, so a descriptor can point only within the first 4 GiB of the
// file.
struct LocationDescriptor {
    std::uint32_t m_dataSize;
    std::uint32_t m_rva;
};

struct Directory {
    std::uint32_t m_streamType;
    LocationDescriptor m_location;
};

// Memory copied into the file: where it was in the process and where its bytes sit in the file.
struct MemoryDescriptor {
    std::uint64_t m_startOfMemoryRange;
    LocationDescriptor m_memory;
};

// Gives only a start and a size, with no file offset of its own.
struct MemoryDescriptor64 {
    std::uint64_t m_startOfMemoryRange;
    std::uint64_t m_dataSize;
};

struct Thread {
    std::uint32_t m_threadId;
    std::uint32_t m_suspendCount;
    std::uint32_t m_priorityClass;
    std::uint32_t m_priority;
    std::uint64_t m_teb;
    // m_stack and m_threadContext point into the file at the stack copy and at the registers.
    MemoryDescriptor m_stack;
    LocationDescriptor m_threadContext;
};

struct FixedFileInfo {
    std::uint32_t m_fields[13];
};

struct Module {
    std::uint64_t m_baseOfImage;
    std::uint32_t m_sizeOfImage;
    std::uint32_t m_checkSum;
    std::uint32_t m_timeDateStamp;
    std::uint32_t m_moduleNameRva;
    FixedFileInfo m_versionInfo;
    LocationDescriptor m_cvRecord;
    LocationDescriptor m_miscRecord;
    // With 4-byte packing m_reserved0 starts at offset 92; natural alignment would move it to 96
    // and make the record 112 bytes, not the 108 that the format and the assertion require.
    std::uint64_t m_reserved0;
    std::uint64_t m_reserved1;
};

struct ExceptionRecord {
    std::uint32_t m_exceptionCode;
    std::uint32_t m_exceptionFlags;
    std::uint64_t m_exceptionRecord;
    std::uint64_t m_exceptionAddress;
    std::uint32_t m_numberParameters;
    std::uint32_t m_unusedAlignment;
    // Fixed room for 15 parameters, of which m_numberParameters are used.
    std::uint64_t m_exceptionInformation[15];
};

struct ExceptionStream {
    std::uint32_t m_threadId;
    std::uint32_t m_alignment;
    ExceptionRecord m_exceptionRecord;
    LocationDescriptor m_threadContext;
};

struct SystemInfo {
    std::uint16_t m_processorArchitecture;
    std::uint16_t m_processorLevel;
    std::uint16_t m_processorRevision;
    std::uint8_t m_numberOfProcessors;
    std::uint8_t m_productType;
    std::uint32_t m_majorVersion;
    std::uint32_t m_minorVersion;
    std::uint32_t m_buildNumber;
    std::uint32_t m_platformId;
    std::uint32_t m_csdVersionRva;
    std::uint16_t m_suiteMask;
    std::uint16_t m_reserved2;
    std::uint32_t m_vendorId[3];
    std::uint32_t m_versionInformation;
    std::uint32_t m_featureInformation;
    std::uint32_t m_amdExtendedCpuFeatures;
};

struct MiscInfo {
    std::uint32_t m_sizeOfInfo;
    std::uint32_t m_flags1;
    std::uint32_t m_processId;
    std::uint32_t m_processCreateTime;
    std::uint32_t m_processUserTime;
    std::uint32_t m_processKernelTime;
};
// Bits for m_flags1 that say which fields of MiscInfo hold data.
constexpr std::uint32_t kMiscProcessId = 0x1;
constexpr std::uint32_t kMiscProcessTimes = 0x2;

struct HandleDataStream {
    // The header carries its own size and each descriptor's size, so readers can skip fields they
    // do not know.
    std::uint32_t m_sizeOfHeader;
    std::uint32_t m_sizeOfDescriptor;
    std::uint32_t m_numberOfDescriptors;
    std::uint32_t m_reserved;
};

struct HandleDescriptor {
    std::uint64_t m_handle;
    std::uint32_t m_typeNameRva;
    std::uint32_t m_objectNameRva;
    std::uint32_t m_attributes;
    std::uint32_t m_grantedAccess;
    std::uint32_t m_handleCount;
    std::uint32_t m_pointerCount;
};

#pragma pack(pop)

// The x86-64 register record (1232 bytes).
struct alignas(16) ContextAmd64 {
    std::uint64_t m_home[6];
    std::uint32_t m_contextFlags;
    std::uint32_t m_mxCsr;
    std::uint16_t m_segCs, m_segDs, m_segEs, m_segFs, m_segGs, m_segSs;
    std::uint32_t m_eFlags;
    std::uint64_t m_dr[6];
    std::uint64_t m_rax, m_rcx, m_rdx, m_rbx, m_rsp, m_rbp, m_rsi, m_rdi;
    std::uint64_t m_r8, m_r9, m_r10, m_r11, m_r12, m_r13, m_r14, m_r15;
    std::uint64_t m_rip;
    // The 512-byte floating-point save area, in the layout of the FXSAVE instruction.
    std::uint8_t m_fltSave[512];
    std::uint8_t m_vectorRegister[26 * 16];
    std::uint64_t m_vectorControl;
    std::uint64_t m_debugControl;
    std::uint64_t m_lastBranchToRip;
    std::uint64_t m_lastBranchFromRip;
    std::uint64_t m_lastExceptionToRip;
    std::uint64_t m_lastExceptionFromRip;
};

// Example: Thread is 4 × 4 + 8 + 16 + 8 = 48 bytes; ContextAmd64 adds 48 + 24 + 48 + 136 + 512 +
// 416 + 48 to reach 1232.
static_assert(sizeof(Header) == 32);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(MiscInfo) == 24);
static_assert(sizeof(HandleDescriptor) == 32);
static_assert(sizeof(ContextAmd64) == 1232);

}  // namespace CrashReporter::MiniDump
