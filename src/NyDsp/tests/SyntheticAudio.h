#pragma once

#include <cstdint>
#include <vector>

namespace NyDspTest {

// Speech-like audio at 8000 Hz: phrases of syllables from a glottal pulse train through moving
// formant resonators, with fricative onsets and pauses; each phrase's RMS level is drawn from
// [minDbfs, maxDbfs]. Deterministic for a seed.
std::vector<short> MakeSpeechLike(double seconds, double minDbfs, double maxDbfs, std::uint32_t seed);

// Music-like audio at 8000 Hz: chords, a melody and a bass line of equal-tempered notes with
// harmonic timbres, envelopes and vibrato, in sections whose RMS level is drawn from
// [minDbfs, maxDbfs]. Deterministic for a seed.
std::vector<short> MakeMusicLike(double seconds, double minDbfs, double maxDbfs, std::uint32_t seed);

}  // namespace NyDspTest
