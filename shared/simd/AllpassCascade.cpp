/*
 * Filters a block of one or two channels in place through a series of first-order all-pass
 * sections. The public functions hand their run-time section count to dispatch, which selects a
 * compile-time instance of Mono or Stereo, and that calls monoCascade or stereoCascade. Each
 * kernel copies the section states into locals, works through the block, then writes the states
 * back, so the next block must be given the same state arrays to continue the signal. The
 * preprocessor chooses one stereo kernel: SSE2, NEON or two mono runs.
 */
#include "shared/simd/AllpassCascade.h"

#if defined(__aarch64__) || defined(_M_ARM64) || (defined(__ARM_NEON) && defined(__arm__))
 #include <arm_neon.h>
 #define ZUNK_ALLPASS_NEON 1
#elif defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 // At most one of the two macros gets defined, and an undefined one counts as 0 in the #if tests
 // below.
 #define ZUNK_ALLPASS_SSE2 1
#endif

namespace shared::simd
{
namespace
{
// The section count is a template argument so the states live in registers
// for the whole block.
template <std::size_t sections>
void monoCascade (float* data, std::size_t count, const float* coeffs, AllpassSectionState* state) noexcept
{
    float x1[sections], y1[sections], c[sections];
    for (std::size_t s = 0; s < sections; ++s)
    {
        x1[s] = state[s].x1;
        y1[s] = state[s].y1;
        c[s] = coeffs[s];
    }

    for (std::size_t i = 0; i < count; ++i)
    {
        float x = data[i];
        for (std::size_t s = 0; s < sections; ++s)
        {
            // With c = 0.5, zero states and input 1, 0, 0 a single section gives 0.5, then 1 -
            // 0.25 = 0.75, then -0.375. Both states are stored before x becomes y, because x1 must
            // hold this section's input, not its output.
            const float y = c[s] * x + x1[s] - c[s] * y1[s];
            x1[s] = x;
            y1[s] = y;
            x = y;
        }
        data[i] = x;
    }

    for (std::size_t s = 0; s < sections; ++s)
        state[s] = { x1[s], y1[s] };
}

#if ZUNK_ALLPASS_SSE2
// Lane 0 carries ch0, lane 1 ch1; lanes 2 and 3 idle at zero.
template <std::size_t sections>
void stereoCascade (float* ch0, float* ch1, std::size_t count, const float* coeffs,
                    AllpassSectionState* state0, AllpassSectionState* state1) noexcept
{
    __m128 x1[sections], y1[sections], c[sections];
    for (std::size_t s = 0; s < sections; ++s)
    {
        x1[s] = _mm_setr_ps (state0[s].x1, state1[s].x1, 0.0f, 0.0f);
        y1[s] = _mm_setr_ps (state0[s].y1, state1[s].y1, 0.0f, 0.0f);
        c[s] = _mm_set1_ps (coeffs[s]);
    }

    for (std::size_t i = 0; i < count; ++i)
    {
        // The single-float loads need no alignment and zero their upper lanes, so the unpack gives
        // { ch0, ch1, 0, 0 }.
        __m128 x = _mm_unpacklo_ps (_mm_load_ss (ch0 + i), _mm_load_ss (ch1 + i));
        for (std::size_t s = 0; s < sections; ++s)
        {
            const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (c[s], x), x1[s]), _mm_mul_ps (c[s], y1[s]));
            x1[s] = x;
            y1[s] = y;
            x = y;
        }
        _mm_store_ss (ch0 + i, x);
        // The scalar store writes lane 0 only, so lane 1 is first copied down to it.
        _mm_store_ss (ch1 + i, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    for (std::size_t s = 0; s < sections; ++s)
    {
        alignas (16) float a[4], b[4];
        _mm_store_ps (a, x1[s]);
        _mm_store_ps (b, y1[s]);
        state0[s] = { a[0], b[0] };
        state1[s] = { a[1], b[1] };
    }
}
#elif ZUNK_ALLPASS_NEON
// Two-lane vectors: lane 0 carries ch0, lane 1 ch1. Separate multiplies and
// adds (never vmla/vfma) keep one rounding per operation.
template <std::size_t sections>
void stereoCascade (float* ch0, float* ch1, std::size_t count, const float* coeffs,
                    AllpassSectionState* state0, AllpassSectionState* state1) noexcept
{
    float32x2_t x1[sections], y1[sections], c[sections];
    for (std::size_t s = 0; s < sections; ++s)
    {
        x1[s] = vset_lane_f32 (state1[s].x1, vdup_n_f32 (state0[s].x1), 1);
        y1[s] = vset_lane_f32 (state1[s].y1, vdup_n_f32 (state0[s].y1), 1);
        c[s] = vdup_n_f32 (coeffs[s]);
    }

    for (std::size_t i = 0; i < count; ++i)
    {
        // The inner load fills both lanes from ch0, then the outer one replaces lane 1 with ch1.
        float32x2_t x = vld1_lane_f32 (ch1 + i, vld1_dup_f32 (ch0 + i), 1);
        for (std::size_t s = 0; s < sections; ++s)
        {
            const float32x2_t y = vsub_f32 (vadd_f32 (vmul_f32 (c[s], x), x1[s]), vmul_f32 (c[s], y1[s]));
            x1[s] = x;
            y1[s] = y;
            x = y;
        }
        vst1_lane_f32 (ch0 + i, x, 0);
        vst1_lane_f32 (ch1 + i, x, 1);
    }

    for (std::size_t s = 0; s < sections; ++s)
    {
        state0[s] = { vget_lane_f32 (x1[s], 0), vget_lane_f32 (y1[s], 0) };
        state1[s] = { vget_lane_f32 (x1[s], 1), vget_lane_f32 (y1[s], 1) };
    }
}
#else
// The channels share no state, so running them one after the other gives what the interleaved
// kernels give.
template <std::size_t sections>
void stereoCascade (float* ch0, float* ch1, std::size_t count, const float* coeffs,
                    AllpassSectionState* state0, AllpassSectionState* state1) noexcept
{
    monoCascade<sections> (ch0, count, coeffs, state0);
    monoCascade<sections> (ch1, count, coeffs, state1);
}
#endif

// Turns the run-time count into a template argument. Run has to be a class template, since a
// function template cannot be passed as a template template parameter; hence the Mono and Stereo
// wrappers. A count outside the cases, such as 0, leaves the samples and states untouched.
template <template <std::size_t> class Run, typename... Args>
void dispatch (int sections, Args... args) noexcept
{
    // The cases must reach maxAllpassSections: if that constant grew without new cases here, the
    // larger counts would silently do nothing.
    switch (sections)
    {
        case 1: Run<1>::run (args...); break;
        case 2: Run<2>::run (args...); break;
        case 3: Run<3>::run (args...); break;
        case 4: Run<4>::run (args...); break;
        case 5: Run<5>::run (args...); break;
        case 6: Run<6>::run (args...); break;
        case 7: Run<7>::run (args...); break;
        case 8: Run<8>::run (args...); break;
        default: break;
    }
}

template <std::size_t sections>
struct Mono
{
    static void run (float* data, std::size_t count, const float* c, AllpassSectionState* state) noexcept
    {
        monoCascade<sections> (data, count, c, state);
    }
};

// The parameter order must match the argument order in allpassCascadeStereo. The channel pointers
// share one type, as do the state pointers, so a swapped pair would still compile.
template <std::size_t sections>
struct Stereo
{
    static void run (float* ch0, float* ch1, std::size_t count, const float* c,
                     AllpassSectionState* state0, AllpassSectionState* state1) noexcept
    {
        stereoCascade<sections> (ch0, ch1, count, c, state0, state1);
    }
};
} // namespace

void allpassCascadeMono (float* data, std::size_t count, const float* c, int sections,
                         AllpassSectionState* state) noexcept
{
    dispatch<Mono> (sections, data, count, c, state);
}

void allpassCascadeStereo (float* ch0, float* ch1, std::size_t count, const float* c, int sections,
                           AllpassSectionState* state0, AllpassSectionState* state1) noexcept
{
    dispatch<Stereo> (sections, ch0, ch1, count, c, state0, state1);
}

// Goes through the mono entry point for each channel, so it accepts the same section counts and
// ignores others in the same way.
void allpassCascadeStereoPlain (float* ch0, float* ch1, std::size_t count, const float* c, int sections,
                                AllpassSectionState* state0, AllpassSectionState* state1) noexcept
{
    allpassCascadeMono (ch0, count, c, sections, state0);
    allpassCascadeMono (ch1, count, c, sections, state1);
}
} // namespace shared::simd
