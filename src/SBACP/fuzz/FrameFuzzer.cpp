// Arbitrary 16-bit frames in any interleaving of RX, TX, probes and restart, with the settings
// that steer the paths (volume, test mode, injected signals, delays, microphones, enable flags)
// and arbitrary console command lines: every output sample must be finite and within the 16-bit
// range, and every setting within its clamps.
#include "SBACP/Messages.h"
#include "SBACP/SBACP.h"
#include "SBACP/SBACPCore.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void Check(const float* frame)
{
    for (int i = 0; i < 160; ++i)
        if (!std::isfinite(frame[i]) || frame[i] < -32768.0f || frame[i] > 32767.0f)
            std::abort();
}

void Quiet(const char*) {}

void CheckSettings(const C_SBACPCore& core)
{
    const C_EchoCanceller& ec = core.m_echoCanceller;
    const int bins = ec.m_bandLimitBins;
    bool ok = ec.m_numMics >= 0 && ec.m_numMics <= 1 && ec.m_steeredMic >= -1 && ec.m_steeredMic < ec.m_numMics &&
              (bins == 70 || bins == 80 || bins == 140 || bins == 160) && ec.m_forgetDecRatio >= 1 &&
              ec.m_forgetDecRatio <= 40 && core.m_clockSkew.m_bin >= 80 && core.m_clockSkew.m_bin <= 157 &&
              core.m_clockSkew.m_averaging >= 100 && core.m_clockSkew.m_averaging <= 1000 &&
              core.m_adaptDelay.m_maxDelayBlocks >= 0 && core.m_adaptDelay.m_maxDelayBlocks <= 32 &&
              core.m_adaptDelay.m_sections >= 1 && core.m_adaptDelay.m_sections <= 8 &&
              core.m_adaptDelay.m_delayBlock >= 0 && core.m_adaptDelay.m_delayBlock <= 32 &&
              core.m_spkDelayLine.m_minDelay >= 0 && core.m_spkDelayLine.m_minDelay <= 25600 &&
              core.m_pingDelay.m_delayMin >= 0 && core.m_pingDelay.m_delayMin <= core.m_pingDelay.m_delayMax &&
              core.m_pingDelay.m_delayMax <= 160 && core.m_echoCanceller.m_txAgc.ReferenceDb() >= -30.01f &&
              core.m_echoCanceller.m_txAgc.ReferenceDb() <= -9.99f;
    for (float g : ec.m_equalizer.m_gainDb)
        ok = ok && g >= -12.0f && g <= 12.0f;
    if (!ok)
        std::abort();
}

// One command line from the input: a command of the table (not "probe", whose formats write files)
// and up to eight arguments from a vocabulary of numbers, keywords and malformed texts.
void RunCommand(C_SBACPCore& core, int (*next)(void*), void* ctx)
{
    static const char* const kWords[] = {"0",   "1",    "-1",   "5",    "20",  "-20",  "100",  "4500", "8000",
                                         "1e9", "-1e9", "nan",  "inf",  "0x7fff", "0x1", "off", "tx",   "rx",
                                         "mic", "spk",  "log",  "pots", "4k",   "7k",  "14k",  "full", "",
                                         "3.5", "abc",  "700",  "40000", "16000", "-50", "0.001", "19", "18"};
    const int count = core.m_commands.Count();
    const CommandEntry& entry = core.m_commands.Entry(next(ctx) % count);
    if (!entry.handler || std::strcmp(entry.name, "probe") == 0)
        return;
    const int argc = next(ctx) % 9;
    const char* argv[8];
    for (int i = 0; i < argc; ++i)
        argv[i] = kWords[next(ctx) % (sizeof(kWords) / sizeof(kWords[0]))];
    entry.handler(argc, argv, core);
    CheckSettings(core);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MessageSink = Quiet;
    // One canceller for the process, its core rebuilt in place for each input: every input starts
    // from a freshly constructed core (settings included) on cleared bytes, while the 400 KiB
    // block stays mapped rather than being mapped, faulted in and unmapped again per input.
    static C_SBACP aec;
    C_SBACPCore* core = aec.GetCore();
    core->~C_SBACPCore();
    std::memset(static_cast<void*>(core), 0, sizeof(C_SBACPCore));
    new (core) C_SBACPCore;
    float in[160], out[160];
    size_t pos = 0;
    auto next = [&]() -> int { return pos < size ? data[pos++] : 0; };
    // A frame's bytes are taken in one copy (missing ones read as 0) rather than byte by byte.
    auto frame = [&]() {
        uint8_t bytes[320] = {};
        const size_t take = size - pos < sizeof(bytes) ? size - pos : sizeof(bytes);
        std::memcpy(bytes, data + pos, take);
        pos += take;
        for (int i = 0; i < 160; ++i)
            in[i] = (float)(int16_t)(uint16_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    while (pos < size) {
        const int op = next();
        switch (op % 13) {
        case 0:
        case 1:
        case 2:
            frame();
            aec.ProcessRx(in, (op & 16) ? in : out);
            Check((op & 16) ? in : out);
            aec.UpdateProbes();
            break;
        case 3:
        case 4:
        case 5: {
            frame();
            float* mics[1] = {in};
            aec.ProcessTx(mics, out);
            Check(out);
            break;
        }
        case 6: aec.Restart(); break;
        case 7: core->m_rxPath.SetVolume((float)(next() - 128)); break;
        case 8: core->m_testMode = next() % 18; break;
        case 9: {
            const int kind = next();
            core->m_injectPoint = kind % 5;
            switch ((kind >> 3) % 6) {
            case 0: core->m_generator->SetWhite(0, 100, 0); break;
            case 1: core->m_generator->SetPink(0, 100, 0); break;
            case 2: core->m_generator->SetTone(0, (float)(next() * 40), 20, 30); break;
            case 3: core->m_generator->SetDualTone(0, 0, 800, 3000, 100, 0); break;
            case 4: core->m_generator->SetSweep(0, 100, 8000, 1, kind & 1, 100, 0); break;
            default: core->m_generator->SetImpulses(0, (float)(next() * 5)); break;
            }
            break;
        }
        case 10: core->SetMinDelay(next() * 120); break;
        case 12: {
            struct Ctx {
                decltype(next)* fn;
            } ctx{&next};
            RunCommand(*core, [](void* c) { return (*static_cast<Ctx*>(c)->fn)(); }, &ctx);
            break;
        }
        default: {
            const int flag = next();
            if (flag == 255)
                core->SetNumberOfMics(next() % 2);
            else
                core->m_echoCanceller.m_enable[flag % 15] = !core->m_echoCanceller.m_enable[flag % 15];
            break;
        }
        }
    }
    return 0;
}
