#pragma once

namespace NyDsp {

// The 4 x 4 key layout shared by the DTMF generator and detector: the digit of row r and column c
// is kDtmfDigitMap[r * 4 + c]. Both tone tables use it.
inline constexpr char kDtmfDigitMap[] = "123A456B789C*0#D";
inline constexpr int kDtmfKeyRows = 4;
inline constexpr int kDtmfKeyCols = 4;

// Tone frequencies in Hz by row (low group) and column (high group). DTMF audio runs at 8000 Hz.
struct DtmfToneTable {
    int rows[kDtmfKeyRows];
    int cols[kDtmfKeyCols];
};

inline constexpr DtmfToneTable kStandardDtmfTones{{697, 770, 852, 941}, {1209, 1336, 1477, 1633}};
// The "special" signals: eight higher frequencies on the same key layout.
inline constexpr DtmfToneTable kSpecialDtmfTones{{1721, 1817, 2047, 2154}, {2301, 2467, 2643, 2891}};

inline const DtmfToneTable& DtmfTones(bool special) { return special ? kSpecialDtmfTones : kStandardDtmfTones; }

}  // namespace NyDsp
