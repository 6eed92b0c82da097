// Signal probes: each frame the canceller writes named values to numbered slots, and the chosen
// format turns them into one text file per signal, one binary file per signal, one packed file
// with an index, or running statistics printed on the console. Each core owns its probe set, so
// cancellers never write into each other's slots; the format is chosen once per set.
#pragma once

#include <stdint.h>
#include <stdio.h>

enum SBACP_ProbeType { kProbeInt8 = 0, kProbeInt16 = 1, kProbeInt32 = 2, kProbeUInt8 = 3, kProbeFloat = 4 };

class C_ProbeSet;

class C_ProbeBase {
public:
    virtual ~C_ProbeBase() {}
    virtual bool IsOpen() const = 0;
    virtual void Open(const char* name, int32_t type) = 0;
    // count items of `type` at data, `stride` items apart; scaled items are floats times scale.
    virtual void WriteItems(const void* data, int32_t type, int32_t count, int32_t stride) = 0;
    virtual void WriteScaled(const float* data, int32_t count, int32_t stride, float scale) = 0;
    virtual void Reset() {}
    virtual void Clear() {}
    virtual int32_t SampleCount() const { return 0; }
    virtual void PrintStatistics() {}
};

class C_ProbeSet {
public:
    enum { kSlots = 128, kNameSize = 32, kPathSize = 256 };
    enum Format { kNone = 0, kText = 1, kBinary = 2, kPacked = 3, kConsole = 4 };

    C_ProbeSet();
    ~C_ProbeSet();
    C_ProbeSet(const C_ProbeSet&) = delete;
    C_ProbeSet& operator=(const C_ProbeSet&) = delete;

    // Only the first choice counts; an unknown format warns and disables the probes.
    void SelectFormat(int32_t format);
    int32_t GetFormat() const { return m_format; }
    // Directory (ending in a separator) or file-name prefix; cut at 255 characters.
    void SetPathPrefix(const char* prefix);
    const char* GetPathPrefix() const { return m_prefix; }
    // A new probe mode: format 0 empties the slots, format 4 resets them and the slot counter.
    void ModeChanged();

    void BeginFrame() { m_slotCounter = 0; }
    // The number of writes so far this frame (capped at 128 when used as a slot count).
    int32_t GetSlotCounter() const { return m_slotCounter; }
    int32_t WrittenSlots() const { return m_slotCounter < kSlots ? m_slotCounter : kSlots; }

    void Float(const char* name, float value);
    void Flag(const char* name, bool value);
    void Int(const char* name, int32_t value);
    void FloatVector(const char* name, const float* values, int32_t count, int32_t stride = 1);
    void FlagVector(const char* name, const uint8_t* values, int32_t count, int32_t stride = 1);
    void FloatVectorScaled(const char* name, const float* values, int32_t count, float scale, int32_t stride = 1);

    // Console statistics of the first `count` slots, then clearing of every slot.
    void PrintAndClear(int32_t count);

    C_ProbeBase* Slot(int32_t i) const { return (i >= 0 && i < kSlots) ? m_table[i] : nullptr; }

    // For the probes: the full file name of a probe, and the packed format's shared files.
    void MakeFileName(char* out, const char* name, const char* ext) const;
    FILE* PackedIndex();
    FILE* PackedData();

private:
    C_ProbeBase* Take(const char* name, int32_t type);
    void Empty();

    int32_t m_format;
    C_ProbeBase* m_table[kSlots];
    int32_t m_slotCounter;
    char m_prefix[kPathSize];
    FILE* m_packedIndex;
    FILE* m_packedData;
};

// The probe name: the first 31 characters, cut at the last "."; `suffix` gets what followed it.
void SBACP_CutProbeName(const char* name, char* out, char* suffix);
