// Arbitrary 16-bit frames in any interleaving of RX, TX, probes and restart, with the settings
// that steer the paths (volume, test mode, injected signals, delays, microphones, enable flags):
// every output sample must be finite and within the 16-bit range.
#include "SBACP/SBACP.h"
#include "SBACP/SBACPCore.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(const float* frame)
{
    for (int i = 0; i < 160; ++i)
        if (!std::isfinite(frame[i]) || frame[i] < -32768.0f || frame[i] > 32767.0f)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    C_SBACP aec;
    C_SBACPCore* core = aec.GetCore();
    float in[160], out[160];
    size_t pos = 0;
    auto next = [&]() -> int { return pos < size ? data[pos++] : 0; };
    auto frame = [&]() {
        for (int i = 0; i < 160; ++i) {
            int16_t v = (int16_t)(uint16_t)(next() | (next() << 8));
            in[i] = (float)v;
        }
    };
    while (pos < size) {
        const int op = next();
        switch (op % 12) {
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
