/* NLSF weights and multi-stage vector quantisation under a rate-distortion cost. */
#include "SilkCodec/SilkLpc.h"
#include "SilkCodec/SilkPrediction.h"

#define MIN_GAP 1e-4f
#define MAX_STAGE_SIZE 128

/* Clamps the gap at 1e-4, so one term never exceeds 10000, even for equal or reversed neighbours. */
static float Gap(float d)
{
    return 1.0f / (d > MIN_GAP ? d : MIN_GAP);
}

/* Each weight is the sum of the inverse gaps to both neighbours, with 0 and 1 serving as the outer
   neighbours. For example, x[0] = 0.1 and x[1] = 0.2 give w[0] = 10 + 10 = 20. order must be at
   least 1. */
void SilkNlsf_Weights(float *w, const float *x, int32_t order)
{
    float prev = Gap(x[0]);
    for (int32_t i = 0; i < order - 1; i++) {
        float next = Gap(x[i + 1] - x[i]);
        w[i] = prev + next;
        prev = next;
    }
    w[order - 1] = prev + Gap(1.0f - x[order - 1]);
}

/* One path of the beam search. It holds the input minus all chosen stage vectors, the accumulated
   rate in Q5 units divided by 32, the path's cost and the vector index chosen at each stage so
   far. */
typedef struct {
    float residual[SILK_MAX_ORDER];
    float rate;
    float cost;
    int32_t path[SILK_MAX_NLSF_STAGES];
} Survivor;

/* Keeps the `keep` smallest costs in increasing order; the first of equal costs stays ahead. */
static int32_t SelectBest(int32_t *bestIndex, float *bestCost, const float *cost, int32_t count, int32_t keep)
{
    /* keep must be at least 1, because a full list compares against bestCost[keep - 1]. The
       caller's want is at least 1 whenever any candidate exists. */
    int32_t kept = 0;
    for (int32_t i = 0; i < count; i++) {
        if (kept == keep && !(cost[i] < bestCost[kept - 1]))
            continue;
        int32_t at = kept < keep ? kept : keep - 1;
        while (at > 0 && cost[i] < bestCost[at - 1]) {
            bestCost[at] = bestCost[at - 1];
            bestIndex[at] = bestIndex[at - 1];
            at--;
        }
        bestCost[at] = cost[i];
        bestIndex[at] = i;
        if (kept < keep)
            kept++;
    }
    return kept;
}

void SilkLsf_Quantise(int32_t *indices, float *nlsf, const SilkNlsfCodebook *book, const float *prevNlsfQ,
                      const float *weights, float rateWeight, float fluctuationWeight, int32_t survivors,
                      int32_t order, int32_t fluctuationReductionOff)
{
    static const float vectorScale = 1.0f / 32768.0f;
    static const float rateScale = 1.0f / 32.0f;
    Survivor bufA[SILK_NLSF_MAX_SURVIVORS], bufB[SILK_NLSF_MAX_SURVIVORS];
    Survivor *in = bufA, *out = bufB;
    float cost[SILK_NLSF_MAX_SURVIVORS * MAX_STAGE_SIZE];
    float bestCost[SILK_NLSF_MAX_SURVIVORS];
    int32_t bestIndex[SILK_NLSF_MAX_SURVIVORS];

    if (survivors < 1)
        survivors = 1;
    if (survivors > SILK_NLSF_MAX_SURVIVORS)
        survivors = SILK_NLSF_MAX_SURVIVORS;
    for (int32_t i = 0; i < order; i++)
        in[0].residual[i] = nlsf[i];
    in[0].rate = 0.0f;
    in[0].cost = 0.0f;
    int32_t inputs = 1;

    for (int32_t s = 0; s < book->stages; s++) {
        const SilkNlsfStage *stage = &book->stage[s];
        int32_t size = stage->size;
        for (int32_t i = 0; i < inputs; i++) {
            for (int32_t j = 0; j < size; j++) {
                const int16_t *vec = stage->vectorsQ15 + j * order;
                /* Partial sums side by side, as the additions of one would wait for each other. */
                float d0 = 0.0f, d1 = 0.0f;
                int32_t k = 0;
                for (; k + 2 <= order; k += 2) {
                    float e0 = in[i].residual[k] - vec[k] * vectorScale;
                    float e1 = in[i].residual[k + 1] - vec[k + 1] * vectorScale;
                    d0 += weights[k] * e0 * e0;
                    d1 += weights[k + 1] * e1 * e1;
                }
                for (; k < order; k++) {
                    float e0 = in[i].residual[k] - vec[k] * vectorScale;
                    d0 += weights[k] * e0 * e0;
                }
                float d = d0 + d1;
                /* The cost is the weighted distortion left after this stage plus the rate of the
                   whole path. Earlier stages' distortion is not added, because their residual has
                   already been replaced. */
                cost[i * size + j] = d + rateWeight * (in[i].rate + stage->ratesQ5[j] * rateScale);
            }
        }
        int32_t want = inputs * size < survivors ? inputs * size : survivors;
        int32_t kept = SelectBest(bestIndex, bestCost, cost, inputs * size, want);
        /* Candidates far behind the best are dropped while more than half remain. */
        while (kept > survivors / 2 && bestCost[kept - 1] > (1.0f + 0.1f * survivors) * bestCost[0])
            kept--;
        for (int32_t c = 0; c < kept; c++) {
            /* Costs were stored as input * size + vector, so the division and the remainder
               recover the parent survivor and the chosen vector. */
            int32_t from = bestIndex[c] / size;
            int32_t vector = bestIndex[c] % size;
            const int16_t *vec = stage->vectorsQ15 + vector * order;
            for (int32_t k = 0; k < order; k++)
                out[c].residual[k] = in[from].residual[k] - vec[k] * vectorScale;
            out[c].rate = in[from].rate + stage->ratesQ5[vector] * rateScale;
            out[c].cost = bestCost[c];
            for (int32_t t = 0; t < s; t++)
                out[c].path[t] = in[from].path[t];
            out[c].path[s] = vector;
        }
        inputs = kept;
        /* Swaps the buffers, so the next stage reads this stage's survivors and overwrites the old
           inputs. */
        Survivor *t = in;
        in = out;
        out = t;
    }

    /* Decoding as the decoder does gives the exact values both sides use. */
    int32_t best = 0;
    int32_t decodedQ15[SILK_MAX_ORDER];
    /* Among the final survivors, the total adds fluctuationWeight times the weighted distance of
       the decoded NLSFs from prevNlsfQ. Without this, best stays 0, which SelectBest's ordering
       makes the lowest-cost path. */
    if (!fluctuationReductionOff) {
        float bestTotal = 0.0f;
        for (int32_t c = 0; c < inputs; c++) {
            SilkNlsf_Decode(decodedQ15, book, in[c].path);
            float fluct = 0.0f;
            for (int32_t k = 0; k < order; k++) {
                float diff = decodedQ15[k] * vectorScale - prevNlsfQ[k];
                fluct += weights[k] * diff * diff;
            }
            float total = in[c].cost + fluctuationWeight * fluct;
            if (c == 0 || total < bestTotal) {
                bestTotal = total;
                best = c;
            }
        }
    }
    for (int32_t s = 0; s < book->stages; s++)
        indices[s] = in[best].path[s];
    /* nlsf is overwritten with the decoded quantised values, not the input. */
    SilkNlsf_Decode(decodedQ15, book, indices);
    for (int32_t k = 0; k < order; k++)
        nlsf[k] = decodedQ15[k] * vectorScale;
}
