/*
 * Routes named probe values to 128 numbered slots of a C_ProbeSet, where each call in a frame
 * takes the next slot through Take. SelectFormat fills every slot with one kind of probe object.
 * Text and binary probes each open their own file named from the set's prefix. Packed probes share
 * the set's index and data files. Console probes keep min, mean and max until PrintAndClear prints
 * and clears them. BeginFrame must reset the slot counter each frame so the same call position
 * reaches the same slot.
 */
#include "SBACP/Probes.h"

#include "SBACP/Messages.h"
#include "SBACP/RxPath.h"

#include <math.h>
#include <string.h>

namespace {

// Size of every file-name buffer built here. MakeFileName, PackedIndex and PackedData all cut
// their output to it, so a prefix close to its own 256-byte limit leaves little room for the probe
// name.
const int kFileNameSize = 256;

// Both 8-bit types fall to the default of 1 byte.
int32_t ItemSize(int32_t type)
{
    switch (type) {
    case kProbeInt16: return 2;
    case kProbeInt32:
    case kProbeFloat: return 4;
    default: return 1;
    }
}

// Both 8-bit types share "chr", so neither a file name nor an index line tells signed bytes from
// unsigned ones.
const char* Extension(int32_t type)
{
    switch (type) {
    case kProbeInt16: return "shr";
    case kProbeInt32: return "int";
    case kProbeFloat: return "flt";
    default: return "chr";
    }
}

// The element at index i of `data` as a float (flags as stored, 0..255).
float ItemAsFloat(const void* data, int32_t type, int32_t i)
{
    switch (type) {
    case kProbeInt8: return (float)((const int8_t*)data)[i];
    case kProbeInt16: return (float)((const int16_t*)data)[i];
    case kProbeInt32: return (float)((const int32_t*)data)[i];
    case kProbeUInt8: return (float)((const uint8_t*)data)[i];
    // Any type that is not one of the four integer ones, kProbeFloat included, is read as a float.
    default: return ((const float*)data)[i];
    }
}

// Items are written one fwrite each, in host byte order and with no header. stride counts items,
// so item i starts at byte i*stride*size. For int16 with stride 3 that reads bytes 0, 6 and 12.
void WriteRaw(FILE* file, const void* data, int32_t type, int32_t count, int32_t stride)
{
    const int32_t size = ItemSize(type);
    const char* bytes = (const char*)data;
    for (int32_t i = 0; i < count; ++i)
        fwrite(bytes + (size_t)i * stride * size, size, 1, file);
}

// Scaled values are gathered into a 64-float stack buffer and written in blocks, so 150 items take
// three fwrite calls of 64, 64 and 22 floats.
void WriteRawScaled(FILE* file, const float* data, int32_t count, int32_t stride, float scale)
{
    float run[64];
    for (int32_t done = 0; done < count;) {
        int32_t n = count - done < 64 ? count - done : 64;
        for (int32_t i = 0; i < n; ++i)
            run[i] = data[(done + i) * stride] * scale;
        fwrite(run, sizeof(float), n, file);
        done += n;
    }
}

// Writes one text file per slot, named <prefix><cut name>.txt, with one value per line.
class C_ProbeTxt : public C_ProbeBase {
public:
    explicit C_ProbeTxt(C_ProbeSet* set) : m_set(set), m_file(nullptr) {}
    ~C_ProbeTxt() override
    {
        if (m_file)
            fclose(m_file);
    }
    bool IsOpen() const override { return m_file != nullptr; }
    // The type is ignored, because every value is printed as text. A file that cannot be opened
    // ends the program through FatalError.
    void Open(const char* name, int32_t) override
    {
        char cut[C_ProbeSet::kNameSize], suffix[C_ProbeSet::kNameSize], file[kFileNameSize];
        SBACP_CutProbeName(name, cut, suffix);
        m_set->MakeFileName(file, cut, "txt");
        m_file = fopen(file, "w");
        if (!m_file)
            FatalError("Can't open Output file %s", file);
    }
    void WriteItems(const void* data, int32_t type, int32_t count, int32_t stride) override
    {
        for (int32_t i = 0; i < count; ++i) {
            // Only floats print with %f. Every other type is converted to float and back to int,
            // so flags print as 0 or 1.
            if (type == kProbeFloat)
                fprintf(m_file, "%f\n", ItemAsFloat(data, type, i * stride));
            else
                fprintf(m_file, "%d\n", (int)ItemAsFloat(data, type, i * stride));
        }
    }
    void WriteScaled(const float* data, int32_t count, int32_t stride, float scale) override
    {
        for (int32_t i = 0; i < count; ++i)
            fprintf(m_file, "%f\n", data[i * stride] * scale);
    }

private:
    C_ProbeSet* m_set;
    FILE* m_file;
};

// Writes one raw binary file per slot, with no header; only its extension records the item type.
class C_ProbeBin : public C_ProbeBase {
public:
    explicit C_ProbeBin(C_ProbeSet* set) : m_set(set), m_file(nullptr) {}
    ~C_ProbeBin() override
    {
        if (m_file)
            fclose(m_file);
    }
    bool IsOpen() const override { return m_file != nullptr; }
    void Open(const char* name, int32_t type) override
    {
        // Types outside 0..4 stop the program before any file name is built or file opened.
        if (type < 0 || type > kProbeFloat)
            FatalError("Unknown Probe type");
        char cut[C_ProbeSet::kNameSize], suffix[C_ProbeSet::kNameSize], file[kFileNameSize];
        SBACP_CutProbeName(name, cut, suffix);
        m_set->MakeFileName(file, cut, Extension(type));
        m_file = fopen(file, "wb");
        if (!m_file)
            FatalError("Can't open Output file %s", file);
    }
    void WriteItems(const void* data, int32_t type, int32_t count, int32_t stride) override
    {
        WriteRaw(m_file, data, type, count, stride);
    }
    void WriteScaled(const float* data, int32_t count, int32_t stride, float scale) override
    {
        WriteRawScaled(m_file, data, count, stride, scale);
    }

private:
    C_ProbeSet* m_set;
    FILE* m_file;
};

// Every slot writes into the set's two shared files. The index gets one "name.ext count" line per
// opened slot, and the data file gets the raw items of all slots back to back, in write order.
class C_ProbePkBin : public C_ProbeBase {
public:
    explicit C_ProbePkBin(C_ProbeSet* set) : m_set(set), m_open(false), m_needCount(false) {}
    bool IsOpen() const override { return m_open; }
    void Open(const char* name, int32_t type) override
    {
        FILE* index = m_set->PackedIndex();
        // The return value is ignored; the call only makes sure the data file is opened at Open
        // time.
        m_set->PackedData();
        if (type < 0 || type > kProbeFloat)
            FatalError("Unknown Probe type");
        char cut[C_ProbeSet::kNameSize], suffix[C_ProbeSet::kNameSize];
        SBACP_CutProbeName(name, cut, suffix);
        // The index line is left without a count and newline until the first write adds them.
        fprintf(index, "%s.%s", cut, Extension(type));
        m_open = true;
        m_needCount = true;
    }
    void WriteItems(const void* data, int32_t type, int32_t count, int32_t stride) override
    {
        Count(count);
        WriteRaw(m_set->PackedData(), data, type, count, stride);
    }
    void WriteScaled(const float* data, int32_t count, int32_t stride, float scale) override
    {
        Count(count);
        WriteRawScaled(m_set->PackedData(), data, count, stride, scale);
    }

private:
    // Only the first write after Open records its item count. Later writes of another length are
    // not reflected in the index.
    void Count(int32_t count)
    {
        if (m_needCount) {
            fprintf(m_set->PackedIndex(), " %d\n", (int)count);
            m_needCount = false;
        }
    }

    C_ProbeSet* m_set;
    bool m_open;
    bool m_needCount;
};

// Keeps the min, sum and count of everything written to the slot since the last Clear.
// PrintStatistics reports them as [min mean max].
class C_ProbeCon : public C_ProbeBase {
public:
    C_ProbeCon() { Reset(); }
    bool IsOpen() const override { return m_name[0] != 0; }
    void Open(const char* name, int32_t) override
    {
        Reset();
        char suffix[C_ProbeSet::kNameSize];
        SBACP_CutProbeName(name, m_name, suffix);
        // A name suffix of "dB1" prints through SBACP_AmpDb and "dB2" through SBACP_PowDb; any
        // other suffix prints plain values. For example, "gain.dB2" is shown as "gain [dB] =
        // [...]".
        m_kind = strcmp(suffix, "dB1") == 0 ? 1 : (strcmp(suffix, "dB2") == 0 ? 2 : 0);
    }
    void WriteItems(const void* data, int32_t type, int32_t count, int32_t stride) override
    {
        for (int32_t i = 0; i < count; ++i) {
            float v = ItemAsFloat(data, type, i * stride);
            // A flag counts as 0 or 100, so its printed mean is the percentage of samples that
            // were set.
            Add(type == kProbeUInt8 ? (v != 0 ? 100.0f : 0.0f) : v);
        }
    }
    void WriteScaled(const float* data, int32_t count, int32_t stride, float scale) override
    {
        for (int32_t i = 0; i < count; ++i)
            Add(data[i * stride] * scale);
    }
    void Reset() override
    {
        // An empty name makes IsOpen false, so the next Take reopens the slot with the name it is
        // given.
        m_name[0] = 0;
        m_max = m_min = m_sum = 0;
        m_count = 0;
        m_kind = 0;
    }
    void Clear() override
    {
        // Name and kind survive, so the slot stays open. A zero count makes the next Add restart
        // min and max from that value.
        m_count = 0;
        m_sum = 0;
    }
    int32_t SampleCount() const override { return m_count; }
    void PrintStatistics() override
    {
        // With no samples the mean prints as 0, next to the min and max kept from before.
        float mean = m_count ? m_sum / (float)m_count : 0.0f;
        if (m_kind == 1)
            PrintMessage("%s [dB] = [%3.1f %3.1f %3.1f]\n", m_name, SBACP_AmpDb(m_min), SBACP_AmpDb(mean),
                         SBACP_AmpDb(m_max));
        else if (m_kind == 2)
            PrintMessage("%s [dB] = [%3.1f %3.1f %3.1f]\n", m_name, SBACP_PowDb(m_min), SBACP_PowDb(mean),
                         SBACP_PowDb(m_max));
        else
            PrintMessage("%s = [%3.1f %3.1f %3.1f]\n", m_name, m_min, mean, m_max);
    }

private:
    void Add(float v)
    {
        if (m_count == 0) {
            m_max = m_min = v;
        } else {
            m_max = fmaxf(m_max, v);
            m_min = fminf(m_min, v);
        }
        m_sum += v;
        ++m_count;
    }

    char m_name[C_ProbeSet::kNameSize];
    float m_max, m_min, m_sum;
    int32_t m_count;
    int32_t m_kind;
};

} // namespace

// Copies at most kNameSize-1 characters, then splits the copy at its last dot. For example,
// "echo.in.dB1" gives "echo.in" and "dB1". A name with no dot leaves suffix empty. The suffix
// comes from the cut copy, so it always fits a kNameSize buffer.
void SBACP_CutProbeName(const char* name, char* out, char* suffix)
{
    const int limit = C_ProbeSet::kNameSize - 1;
    int n = 0;
    while (n < limit && name[n])
        out[n] = name[n], ++n;
    out[n] = 0;
    suffix[0] = 0;
    char* dot = strrchr(out, '.');
    if (dot) {
        strcpy(suffix, dot + 1);
        *dot = 0;
    }
}

C_ProbeSet::C_ProbeSet() : m_format(kNone), m_slotCounter(0), m_packedIndex(nullptr), m_packedData(nullptr)
{
    memset(m_table, 0, sizeof(m_table));
    m_prefix[0] = 0;
}

C_ProbeSet::~C_ProbeSet()
{
    Empty();
    if (m_packedIndex)
        fclose(m_packedIndex);
    if (m_packedData)
        fclose(m_packedData);
}

void C_ProbeSet::Empty()
{
    for (int i = 0; i < kSlots; ++i) {
        delete m_table[i];
        m_table[i] = nullptr;
    }
}

void C_ProbeSet::SelectFormat(int32_t format)
{
    // Once a valid format is set, later calls return at once. An invalid format leaves m_format at
    // kNone, so a later call can still choose one.
    if (m_format != kNone)
        return;
    Empty();
    if (format < kText || format > kConsole) {
        PrintWarning("Invalid Probe Format: probe disabled");
        m_format = kNone;
        return;
    }
    m_format = format;
    // Each slot gets its own object. File-based probes keep a pointer back to this set for file
    // names and the shared packed files.
    for (int i = 0; i < kSlots; ++i) {
        switch (format) {
        case kText: m_table[i] = new C_ProbeTxt(this); break;
        case kBinary: m_table[i] = new C_ProbeBin(this); break;
        case kPacked: m_table[i] = new C_ProbePkBin(this); break;
        default: m_table[i] = new C_ProbeCon(); break;
        }
    }
}

void C_ProbeSet::SetPathPrefix(const char* prefix)
{
    snprintf(m_prefix, sizeof(m_prefix), "%s", prefix ? prefix : "");
}

// Text, binary and packed formats keep their open files and their slot counter here.
void C_ProbeSet::ModeChanged()
{
    if (m_format == kNone) {
        Empty();
    } else if (m_format == kConsole) {
        for (int i = 0; i < kSlots; ++i)
            m_table[i]->Reset();
        m_slotCounter = 0;
    }
}

void C_ProbeSet::MakeFileName(char* out, const char* name, const char* ext) const
{
    // Longer names are cut to the buffer.
    if (snprintf(out, kFileNameSize, "%s%s.%s", m_prefix, name, ext) >= kFileNameSize)
        out[kFileNameSize - 1] = 0;
}

FILE* C_ProbeSet::PackedIndex()
{
    // Opens <prefix>ProbePacked.txt on first use; it stays open until the set is destroyed.
    if (!m_packedIndex) {
        char file[kFileNameSize];
        if (snprintf(file, sizeof(file), "%sProbePacked.txt", m_prefix) >= (int)sizeof(file))
            file[sizeof(file) - 1] = 0;
        m_packedIndex = fopen(file, "w");
        if (!m_packedIndex)
            FatalError("Can't open %s", file);
    }
    return m_packedIndex;
}

FILE* C_ProbeSet::PackedData()
{
    // Opens <prefix>ProbePacked.bin on first use; it stays open until the set is destroyed.
    if (!m_packedData) {
        char file[kFileNameSize];
        if (snprintf(file, sizeof(file), "%sProbePacked.bin", m_prefix) >= (int)sizeof(file))
            file[sizeof(file) - 1] = 0;
        m_packedData = fopen(file, "wb");
        if (!m_packedData)
            FatalError("Can't open %s", file);
    }
    return m_packedData;
}

C_ProbeBase* C_ProbeSet::Take(const char* name, int32_t type)
{
    // The counter advances on every call, even when probes are off or past the last slot, so
    // GetSlotCounter counts all writes of the frame.
    const int32_t slot = m_slotCounter++;
    if (m_format == kNone || slot >= kSlots)
        return nullptr;
    C_ProbeBase* probe = m_table[slot];
    // A slot takes the name and type of the first write that reaches it. After that, the same call
    // position reaches it in every frame, whatever name is passed.
    if (!probe->IsOpen())
        probe->Open(name, type);
    return probe;
}

void C_ProbeSet::Float(const char* name, float value)
{
    if (C_ProbeBase* p = Take(name, kProbeFloat))
        p->WriteItems(&value, kProbeFloat, 1, 1);
}

void C_ProbeSet::Flag(const char* name, bool value)
{
    // A flag is stored as a 0 or 1 byte, so it follows the same kProbeUInt8 path as FlagVector.
    uint8_t v = value ? 1 : 0;
    if (C_ProbeBase* p = Take(name, kProbeUInt8))
        p->WriteItems(&v, kProbeUInt8, 1, 1);
}

void C_ProbeSet::Int(const char* name, int32_t value)
{
    if (C_ProbeBase* p = Take(name, kProbeInt32))
        p->WriteItems(&value, kProbeInt32, 1, 1);
}

void C_ProbeSet::FloatVector(const char* name, const float* values, int32_t count, int32_t stride)
{
    if (C_ProbeBase* p = Take(name, kProbeFloat))
        p->WriteItems(values, kProbeFloat, count, stride);
}

void C_ProbeSet::FlagVector(const char* name, const uint8_t* values, int32_t count, int32_t stride)
{
    if (C_ProbeBase* p = Take(name, kProbeUInt8))
        p->WriteItems(values, kProbeUInt8, count, stride);
}

void C_ProbeSet::FloatVectorScaled(const char* name, const float* values, int32_t count, float scale,
                                   int32_t stride)
{
    if (C_ProbeBase* p = Take(name, kProbeFloat))
        p->WriteScaled(values, count, stride, scale);
}

void C_ProbeSet::PrintAndClear(int32_t count)
{
    // With probes off the slots may be empty, so nothing is touched.
    if (m_format == kNone)
        return;
    // Only console probes print anything; the other kinds inherit the empty base PrintStatistics
    // and Clear. count is capped at kSlots.
    for (int32_t i = 0; i < count && i < kSlots; ++i)
        m_table[i]->PrintStatistics();
    PrintMessage("\n");
    for (int i = 0; i < kSlots; ++i)
        m_table[i]->Clear();
}
