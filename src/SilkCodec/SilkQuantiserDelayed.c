/* Delayed-decision noise-shaping quantiser: 2 or 4 candidate paths with warped AR shaping,
 * chosen by a rate-distortion cost up to 32 samples after the fact. */
#include <string.h>

#include "SilkCodec/SilkQuantiserPrivate.h"

/* Ring slots hold each path's per-sample values that are not yet decided. The head run->ring moves
   down by one every sample, so slot (ring + m) & RING_MASK holds the sample m steps back. The mask
   wrap needs RING to be a power of two. */
#define RING 32
#define RING_MASK (RING - 1)
/* Cost added to paths that should lose. AddCost saturates, so repeated penalties stop at INT32_MAX
   instead of wrapping negative. */
#define PENALTY (INT32_MAX >> 4)

/* The LPC memory comes first: a path copied at sample i needs it only from i on. */
typedef struct {
    int32_t lpcMemory[SILK_LPC_MEMORY + SILK_MAX_SUBFRAME];
    /* The seed after each sample. Because every chosen pulse is folded into the seed, paths whose
       seeds differ at a slot are treated as having different histories there. */
    int32_t seedRing[RING];
    int32_t qRing[RING];
    int32_t xqRing[RING];
    int32_t predRing[RING];
    int32_t shapeRing[RING];
    /* Each sample keeps its own subframe gain because it is emitted up to delay samples later,
       possibly after the gain has changed. */
    int32_t gainRing[RING];
    int32_t arMemory[SILK_SHAPING_MAX_ORDER];
    int32_t lfState;
    int32_t seed;
    /* The path's starting seed, reported in f->seed for the path that wins the frame. */
    int32_t seedInit;
    int32_t cost;
} Path;

/* One of the two quantisation choices a path has at a sample: its pulse level q in Q10 (a multiple
   of 1024), the total cost the path would reach, and the state values committed if it is chosen. */
typedef struct {
    int32_t q;
    int32_t cost;
    int32_t xqQ14;
    int32_t lfQ12;
    int32_t shapeQ10;
    int32_t excQ16;
} Candidate;

/* Context shared by the per-sample loop. delay is the decision delay in samples, and ring is the
   ring head that all paths use together. */
typedef struct {
    SilkQuantiserState *q;
    const SilkQuantiserFrame *f;
    int8_t *pulses;
    int32_t *ltpQ16;
    int32_t delay;
    int32_t ring;
} Run;

static int32_t AddCost(int32_t a, int32_t b)
{
    return SilkFix_AddSat32(a, b);
}

/* Writes the decided sample at frame position pos from ring slot idx of path p. */
static void Emit(Run *run, const Path *p, int32_t idx, int32_t pos)
{
    int32_t n = run->f->frameLength;
    /* The pulse goes from Q10 to an integer. The output is scaled by the gain stored with that
       sample, rounded off by 10 bits and saturated to 16 bits. All histories are written from
       index n on. */
    run->pulses[pos] = (int8_t)(p->qRing[idx] >> 10);
    run->q->outputHistory[n + pos] =
        (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(SilkFix_MulWW(p->xqRing[idx], p->gainRing[idx]), 10));
    run->q->shapingHistoryQ10[n + pos] = p->shapeRing[idx];
    run->ltpQ16[n + pos] = p->predRing[idx];
}

/* Writes the winner's last `count` undecided samples before frame position end. */
static void Flush(Run *run, const Path *p, int32_t end, int32_t count)
{
    /* Works oldest first: m = count - 1 is slot ring + count - 1 at position end - count. Example:
       ring 5, count 3, end 40 writes slots 7, 6, 5 to positions 37, 38, 39. Positions below 0 are
       skipped. */
    for (int32_t m = count - 1; m >= 0; m--) {
        if (end - 1 - m >= 0)
            Emit(run, p, (run->ring + m) & RING_MASK, end - 1 - m);
    }
}

static int32_t Cheapest(const Path *paths, int32_t count)
{
    /* Ties go to the lowest index, since only a strictly smaller cost replaces best. */
    int32_t best = 0;
    for (int32_t p = 1; p < count; p++) {
        if (paths[p].cost < paths[best].cost)
            best = p;
    }
    return best;
}

/* For residual r in Q10, offers the nearest pulse level and the next level toward zero, or -1024
   and 0 when r lies in [-1536, 512]. Each cost is the squared error plus lambda times a rate term
   on the level and offset, shifted down 10 bits. */
static void Candidates(Candidate *c, int32_t r, int32_t lambda, int32_t offset)
{
    int32_t q1, q2, cost1, cost2;
    if (r < -1536) {
        q1 = SilkFix_Shl(SilkFix_RshiftRound(r, 10), 10);
        int32_t e = r - q1;
        cost1 = (e * e - lambda * (q1 + offset)) >> 10;
        cost2 = cost1 + 1024 - lambda - 2 * e;
        q2 = q1 + 1024;
    } else if (r <= 512) {
        q1 = -1024;
        q2 = 0;
        cost2 = (lambda * offset + r * r) >> 10;
        cost1 = cost2 + 1024 + lambda + 2 * r - ((lambda * offset) >> 9);
    } else {
        q1 = SilkFix_Shl(SilkFix_RshiftRound(r, 10), 10);
        int32_t e = r - q1;
        cost1 = (e * e + lambda * (q1 + offset)) >> 10;
        /* The second cost follows from the first. One 1024 step toward zero changes the squared
           error by 1024² ± 2048e, which is 1024 ± 2e after the shift, and lowers the rate term by
           lambda. Example: r = 2300 gives q1 = 2048, e = 252, q2 = 1024 and cost2 = cost1 + 1024 -
           lambda + 504. */
        cost2 = cost1 + 1024 - lambda + 2 * e;
        q2 = q1 - 1024;
    }
    /* c[0] is always the cheaper candidate; on a tie q1 stays first. */
    if (cost1 <= cost2) {
        c[0].q = q1, c[0].cost = cost1, c[1].q = q2, c[1].cost = cost2;
    } else {
        c[0].q = q2, c[0].cost = cost2, c[1].q = q1, c[1].cost = cost1;
    }
}

static void Subframe(Run *run, Path *paths, int32_t k, int32_t lag, int32_t *ltpAt, const int32_t *xScQ10,
                     int32_t *decisionsFrom)
{
    const SilkQuantiserFrame *f = run->f;
    SilkQuantiserState *q = run->q;
    int32_t sub = f->subframeLength, order = f->order, shOrder = f->shapingOrder, count = f->paths;
    /* With interpolation, subframes 0 and 1 use coefficient set 0 and subframes 2 and 3 use set 1;
       otherwise set 1 is used throughout. */
    const int16_t *aQ12 = f->lpcQ12[f->interpolated ? (k >> 1) : 1];
    const int16_t *ar = f->arQ13[k];
    const int16_t *taps = &f->ltpTapsQ14[k * SILK_LTP_TAPS];
    int32_t lf = f->lfPackedQ14[k], tilt = f->tiltQ14[k], gainQ16 = f->gainQ16[k], warp = f->warpingQ16;
    /* Packs two taps into one word. The low half (harmonicQ14 >> 2) weighs the two outer history
       samples through SilkFix_MulWB, and the high half (harmonicQ14 >> 1) weighs the centre one
       through SilkFix_MulWT. */
    int32_t harm = ((f->harmonicQ14[k] >> 2) & 0xFFFF) | SilkFix_Shl(f->harmonicQ14[k] >> 1, 16);
    int32_t offset = SilkTable_QuantOffsetQ10[f->signalType][f->offsetType];
    int32_t lambda = f->lambdaQ10, delay = run->delay;
    Candidate cand[SILK_MAX_PATHS][2];

    for (int32_t i = 0; i < sub; i++) {
        int32_t pos = k * sub + i;
        int32_t ltp = 0;
        if (f->signalType == SILK_VOICED) {
            /* Reads decided excitation one lag back in ltpQ16. Emit writes those entries only
               delay samples late, which is why the decision delay is held under the lag. */
            const int32_t *h = &run->ltpQ16[*ltpAt - lag + SILK_LTP_TAPS / 2];
            for (int32_t j = 0; j < SILK_LTP_TAPS; j++)
                ltp = SilkFix_MlaWB(ltp, h[-j], taps[j]);
        }
        int32_t nLtp = 0;
        if (lag > 0) {
            const int32_t *s = &q->shapingHistoryQ10[q->shapingIndex - lag + 1];
            nLtp = SilkFix_MulWB(SilkFix_AddWrap(s[0], s[-2]), harm);
            nLtp = SilkFix_Shl(SilkFix_AddWrap(nLtp, SilkFix_MulWT(s[-1], harm)), 6);
        }
        int32_t ltpPart = SilkFix_SubWrap(ltp, nLtp) >> 4;

        /* Warped AR shaping: a chain of first-order all-pass sections per path, the paths
         * interleaved so that their chains run side by side. */
        int32_t t1[SILK_MAX_PATHS], arSum[SILK_MAX_PATHS];
        for (int32_t p = 0; p < count; p++) {
            int32_t *s = paths[p].arMemory;
            /* The chain's input is the path's own previous output, so each path's shaping state
               evolves separately. */
            int32_t first = SilkFix_MlaWB(paths[p].lpcMemory[SILK_LPC_MEMORY + i - 1], s[0], warp);
            t1[p] = SilkFix_MlaWB(s[0], SilkFix_SubWrap(s[1], first), warp);
            s[0] = first;
            arSum[p] = SilkFix_MulWB(first, ar[0]);
        }
        for (int32_t j = 2; j < shOrder; j += 2) {
            for (int32_t p = 0; p < count; p++) {
                int32_t *s = paths[p].arMemory;
                int32_t a = SilkFix_MlaWB(s[j - 1], SilkFix_SubWrap(s[j], t1[p]), warp);
                s[j - 1] = t1[p];
                arSum[p] = SilkFix_MlaWB(arSum[p], t1[p], ar[j - 1]);
                int32_t b = SilkFix_MlaWB(s[j], SilkFix_SubWrap(s[j + 1], a), warp);
                s[j] = a;
                arSum[p] = SilkFix_MlaWB(arSum[p], a, ar[j]);
                t1[p] = b;
            }
        }

        for (int32_t p = 0; p < count; p++) {
            Path *d = &paths[p];
            int32_t seed = SilkQuantiser_NextRandom(d->seed);
            /* dither is 0 or -1, taken from the seed's sign bit. XOR followed by subtraction
               negates a value when dither is -1, so the residual is flipped here and each
               excitation is flipped back below. */
            int32_t dither = seed >> 31;
            int32_t *mem = &d->lpcMemory[SILK_LPC_MEMORY + i - 1];
            int32_t lpc = 0;
            for (int32_t j = 0; j < order; j++)
                lpc = SilkFix_MlaWB(lpc, mem[-j], aQ12[j]);
            d->arMemory[shOrder - 1] = t1[p];
            int32_t nAr = SilkFix_MlaWB(arSum[p], t1[p], ar[shOrder - 1]);
            nAr = SilkFix_MlaWB(nAr >> 1, d->lfState, tilt);
            int32_t nLf = SilkFix_Shl(SilkFix_MulWB(d->shapeRing[run->ring], lf), 2);
            nLf = SilkFix_AddWrap(nLf, SilkFix_MulWT(d->lfState, lf));

            int32_t pred = SilkFix_SubWrap(SilkFix_SubWrap(SilkFix_AddWrap(ltpPart, lpc), nAr), nLf);
            int32_t r = SilkFix_SubWrap(xScQ10[i], pred);
            r = SilkFix_SubWrap(SilkFix_SubWrap(r ^ dither, dither), offset);
            r = SilkFix_Limit(r, -(64 << 10), 64 << 10);

            Candidate *c = cand[p];
            Candidates(c, r, lambda, offset);
            for (int32_t m = 0; m < 2; m++) {
                int32_t exc = c[m].q + offset;
                exc = (exc ^ dither) - dither;
                int32_t lpcExc = SilkFix_AddWrap(exc, SilkFix_RshiftRound(ltp, 4));
                int32_t xq = SilkFix_AddWrap(lpcExc, lpc);
                int32_t shaped = SilkFix_SubWrap(xq, nAr);
                /* Adding the path's running cost turns candidate costs into totals, so candidates
                   from different paths compare directly. */
                c[m].cost = AddCost(d->cost, c[m].cost);
                c[m].xqQ14 = SilkFix_Shl(xq, 4);
                c[m].lfQ12 = SilkFix_Shl(shaped, 2);
                c[m].shapeQ10 = SilkFix_SubWrap(shaped, nLf);
                c[m].excQ16 = SilkFix_Shl(lpcExc, 6);
            }
            /* Only the random step is stored now; the chosen pulse is added in after the decision. */
            d->seed = seed; /* advanced by the chosen pulse below */
        }

        /* The head moves before anything is written, so last = head + delay is the slot of sample
           pos - delay, the oldest one still pending. */
        run->ring = (run->ring - 1) & RING_MASK;
        int32_t last = (run->ring + delay) & RING_MASK;
        int32_t winner = 0;
        for (int32_t p = 1; p < count; p++) {
            if (cand[p][0].cost < cand[winner][0].cost)
                winner = p;
        }
        int32_t winnerSeed = paths[winner].seedRing[last];
        /* The winner's sample at that slot is about to be emitted. Penalising paths whose history
           there differs makes them the first to be replaced. */
        for (int32_t p = 0; p < count; p++) {
            if (paths[p].seedRing[last] != winnerSeed) {
                cand[p][0].cost = AddCost(cand[p][0].cost, PENALTY);
                cand[p][1].cost = AddCost(cand[p][1].cost, PENALTY);
            }
        }
        /* maxFirst is the path that is worst if kept as it is; minSecond offers the cheapest
           alternative choice. */
        int32_t maxFirst = 0, minSecond = 0;
        for (int32_t p = 1; p < count; p++) {
            if (cand[p][0].cost > cand[maxFirst][0].cost)
                maxFirst = p;
            if (cand[p][1].cost < cand[minSecond][1].cost)
                minSecond = p;
        }
        /* Samples from decisionsFrom up to decisionsFrom + delay were already written by Flush or
           fall before the frame, so they are not emitted here. Emit runs before the copy below,
           which may overwrite the winner's rings. */
        if (pos - *decisionsFrom >= delay)
            Emit(run, &paths[winner], last, pos - delay);
        /* If some path's second choice beats the worst path's first choice, the worst path becomes
           a copy of that path and takes its second choice. With one path both indices are 0 and
           c[1] never costs less than c[0], so nothing is copied. */
        if (cand[minSecond][1].cost < cand[maxFirst][0].cost) {
            memcpy(&paths[maxFirst].lpcMemory[i], &paths[minSecond].lpcMemory[i],
                   sizeof(Path) - (size_t)i * sizeof(int32_t));
            cand[maxFirst][0] = cand[minSecond][1];
        }
        q->shapingIndex++;
        (*ltpAt)++;

        /* Each path commits its first candidate; a copied path thereby takes the second candidate
           it was given. */
        for (int32_t p = 0; p < count; p++) {
            Path *d = &paths[p];
            const Candidate *c = &cand[p][0];
            int32_t idx = run->ring;
            d->lfState = c->lfQ12;
            d->lpcMemory[SILK_LPC_MEMORY + i] = c->xqQ14;
            d->xqRing[idx] = c->xqQ14 >> 4;
            d->qRing[idx] = c->q;
            d->predRing[idx] = c->excQ16;
            d->shapeRing[idx] = c->shapeQ10;
            d->gainRing[idx] = gainQ16;
            /* Folding in the integer pulse makes the seed depend on every chosen pulse. */
            d->seed = SilkFix_AddWrap(d->seed, c->q >> 10);
            d->seedRing[idx] = d->seed;
            d->cost = c->cost;
        }
    }
    /* Moves the newest SILK_LPC_MEMORY outputs to the front as the history for the next subframe. */
    for (int32_t p = 0; p < count; p++)
        memmove(paths[p].lpcMemory, &paths[p].lpcMemory[sub], SILK_LPC_MEMORY * sizeof(int32_t));
}

/* Applies SilkQuantiser_Prepare's gain adjustment to each path's own filter memories and its
   pending excitation and shaping values. Prepare leaves these alone when pathsOwnMemories is set.
   The q, xq and gain ring entries keep their values. */
static void ScalePaths(Path *paths, int32_t count, int32_t adjustQ16)
{
    for (int32_t p = 0; p < count; p++) {
        Path *d = &paths[p];
        d->lfState = SilkFix_MulWW(adjustQ16, d->lfState);
        for (int32_t i = 0; i < SILK_LPC_MEMORY; i++)
            d->lpcMemory[i] = SilkFix_MulWW(adjustQ16, d->lpcMemory[i]);
        for (int32_t i = 0; i < SILK_SHAPING_MAX_ORDER; i++)
            d->arMemory[i] = SilkFix_MulWW(adjustQ16, d->arMemory[i]);
        for (int32_t i = 0; i < RING; i++) {
            d->predRing[i] = SilkFix_MulWW(adjustQ16, d->predRing[i]);
            d->shapeRing[i] = SilkFix_MulWW(adjustQ16, d->shapeRing[i]);
        }
    }
}

void SilkQuantiser_Delayed(SilkQuantiserState *q, SilkQuantiserFrame *f, const int16_t *x, int8_t *pulses)
{
    int32_t n = f->frameLength, sub = f->subframeLength;
    int32_t count = SilkFix_Limit(f->paths, 1, SILK_MAX_PATHS);
    /* Entries below n hold past excitation filled by SilkQuantiser_Prepare; Emit writes this
       frame's entries from n on. */
    int32_t ltpQ16[2 * SILK_MAX_FRAME];
    int32_t xScQ10[SILK_MAX_SUBFRAME];
    Path paths[SILK_MAX_PATHS];
    Run run = {q, f, pulses, ltpQ16, 0, 0};
    memset(ltpQ16, 0, sizeof(ltpQ16));
    memset(paths, 0, sizeof(paths));
    q->shapingIndex = n;
    for (int32_t p = 0; p < count; p++) {
        Path *d = &paths[p];
        /* (p + f->seed) & 3 gives distinct starting seeds for up to four paths. */
        d->seed = (p + f->seed) & 3;
        d->seedInit = d->seed;
        d->lfState = q->lfStateQ12;
        /* The ring head starts at 0, and the first sample reads shapeRing[0] as the previous
           shaping value, so it is seeded with the last shaping history sample. */
        d->shapeRing[0] = q->shapingHistoryQ10[n - 1];
        memcpy(d->lpcMemory, q->lpcMemoryQ14, SILK_LPC_MEMORY * sizeof(int32_t));
        memcpy(d->arMemory, q->arMemoryQ14, sizeof(d->arMemory));
    }
    f->paths = count;

    /* The delay is at most one subframe and SILK_DECISION_DELAY. For voiced frames it is cut to
       the smallest lag - 3; otherwise it is cut to the previous lag - 3. It is never below 1.
       Example: a smallest lag of 20 caps the delay at 17, so reads one lag back reach samples Emit
       has already written. */
    int32_t delay = sub < SILK_DECISION_DELAY ? sub : SILK_DECISION_DELAY;
    if (f->signalType == SILK_VOICED) {
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
            int32_t lag = SilkQuantiser_SubframeLag(f, k, 0);
            if (lag - 3 < delay)
                delay = lag - 3;
        }
    } else if (q->prevLag > 0 && q->prevLag - 3 < delay) {
        delay = q->prevLag - 3;
    }
    if (delay < 1)
        delay = 1;
    run.delay = delay;

    int32_t ltpAt = n, lag = q->prevLag, decisionsFrom = 0;
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        lag = SilkQuantiser_SubframeLag(f, k, lag);
        /* At the third subframe of an interpolated voiced frame, where aQ12 switches sets, every
           path but the cheapest is penalised and the cheapest path's pending samples are written
           out before SilkQuantiser_Prepare runs. decisionsFrom then stops Subframe from emitting
           those samples again. */
        if (k == 2 && f->signalType == SILK_VOICED && f->interpolated) {
            int32_t best = Cheapest(paths, count);
            for (int32_t p = 0; p < count; p++) {
                if (p != best)
                    paths[p].cost = AddCost(paths[p].cost, PENALTY);
            }
            Flush(&run, &paths[best], k * sub, delay);
            decisionsFrom = k * sub;
        }
        int32_t adjust = SilkQuantiser_Prepare(q, f, k, lag, ltpQ16, ltpAt, &x[k * sub], xScQ10, 1);
        /* 1 << 16 is unity in Q16; any other value rescales the per-path states. */
        if (adjust != 1 << 16)
            ScalePaths(paths, count, adjust);
        Subframe(&run, paths, k, lag, &ltpAt, xScQ10, &decisionsFrom);
    }

    const Path *best = &paths[Cheapest(paths, count)];
    f->seed = best->seedInit;
    /* Writes the winner's last delay pending samples. Its memories then become the state carried
       into the next frame. */
    Flush(&run, best, n, delay);
    memcpy(q->lpcMemoryQ14, best->lpcMemory, SILK_LPC_MEMORY * sizeof(int32_t));
    memcpy(q->arMemoryQ14, best->arMemory, sizeof(q->arMemoryQ14));
    q->lfStateQ12 = best->lfState;
    SilkQuantiser_Finish(q, f);
}
