/* Lookups over the generated tables. */
#include "SilkCodec/SilkTables.h"

const uint16_t *const SilkTable_LtpGainCdf[3] = {SilkTable_LtpGainCdf0, SilkTable_LtpGainCdf1,
                                                 SilkTable_LtpGainCdf2};
/* Search starts of the three LTP gain CDFs, the same starts used for LtpGain0..2 in the test CDF
   list. */
const int16_t SilkTable_LtpGainCdfStart[3] = {1, 3, 10};
const int16_t *const SilkTable_LtpCodebookQ14[3] = {&SilkTable_LtpCodebook0Q14[0][0],
                                                    &SilkTable_LtpCodebook1Q14[0][0],
                                                    &SilkTable_LtpCodebook2Q14[0][0]};
/* Entry counts match the rows of the three LTP codebooks. */
const int16_t SilkTable_LtpCodebookSize[3] = {10, 20, 40};
const int16_t *const SilkTable_LtpGainBitsQ6[3] = {SilkTable_LtpGainBits0Q6, SilkTable_LtpGainBits1Q6,
                                                   SilkTable_LtpGainBits2Q6};
/* Indexed by signal type, then offset type, as the header states. */
const int16_t SilkTable_QuantOffsetQ10[2][2] = {{32, 100}, {100, 256}};
