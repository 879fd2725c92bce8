// Mapping step: the voicing of the rack's two eight-band equalisers. From
// the air, zunk, maximize, beef and soft controls and each equaliser's band
// table it derives every band's gain, Q and activity, the three shelves and
// the output trim; the stage only designs filters from them.

#include "mapping/MacroMapping.h"

#include "mapping/MacroCurves.h"

#include <algorithm>
#include <cmath>

namespace zr::mapping
{
const EqTable kEqATable { { 30.0f, 55.3045f, 131.9208f, 433.2374f, 1194.2001f, 3094.6685f, 8800.6582f, 18000.0f },
                          { 0.0f, 1.1516f, -4.3388f, 0.0f, 0.0f, -1.8595f, 0.0f, 0.0f } };
const EqTable kEqBTable { { 30.0f, 43.3164f, 143.4116f, 433.2374f, 1194.2001f, 3197.0151f, 8800.6582f, 18000.0f },
                          { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.85f, 0.0f, 0.0f } };

namespace
{
// The alternate voicing's forced band 2 (dB).
constexpr float kAltBand2Db = 0.0f;

// Everything one voicing reads: the controls, the quantities derived from
// them and, in the EQ B voicing, the tuning's offsets.
struct Voicing
{
    float Z = 0.0f; // zunk amount
    float d = 0.0f; // its smoothstep
    float A = 0.0f; // air amount
    bool B = false; // EQ B mode
    bool L = false; // alternate mode
    bool P = false; // the EQ B voicing proper
    bool lowSoft = false;
    bool noMaximize = false;
    float beef = 0.0f;
    settings::EqTuning eqb; // the tuning's offsets; all 0 outside the EQ B voicing
};

Voicing voicingOf (const EqControls& c) noexcept
{
    Voicing v;
    v.Z = c.zunkAmount;
    v.d = smoothstep (v.Z);
    v.A = c.airAmount;
    v.B = c.eqBMode;
    v.L = c.alternateMode;
    v.P = v.B && ! v.L;
    v.lowSoft = c.softAmount < 0.08f;
    v.noMaximize = c.maximizeAmount <= 0.001f;
    v.beef = c.beefAmount;

    // Only the EQ B voicing listens to its overrides.
    v.eqb = v.P ? c.tuning : settings::EqTuning {};
    return v;
}

float airShelfGainDb (const Voicing& v) noexcept
{
    float f = 9.5f * v.A - 1.0f;
    if (v.lowSoft)
        f -= 0.38f;
    else if (v.noMaximize)
        f -= v.B ? 1.5f : 1.75f;
    if (v.L && ! v.noMaximize)
        f -= 4.25f;
    if (v.P)
        f += v.eqb.highShelfDb;
    else
    {
        const float p = zunkPresence (v.Z);
        f = f - 4.0f * v.d - 5.5f * (1.0f - p);
        if (v.Z < 0.04f)
            f = std::min (f, -7.5f);
    }
    return f;
}

float outputTrimDb (const Voicing& v) noexcept
{
    float o = (v.L && v.noMaximize) ? -3.1f : 0.0f;
    if (v.B)
    {
        if (v.lowSoft)
            o = -1.6f;
        else if (v.beef >= 0.99f)
            o = -1.49f;
    }
    else if (v.lowSoft)
        o = -1.25f;
    if (v.P)
        o = o + v.eqb.outputDb - 0.5f * v.d;
    return o;
}

// Below this a table band stays out of the chain.
float bandThresholdDb (const Voicing& v) noexcept
{
    return v.lowSoft ? 0.18f : (! v.noMaximize ? 0.45f : 0.12f);
}

float tableBandGainDb (const EqTable& table, const Voicing& v, int band) noexcept
{
    const auto idx = (std::size_t) (band - 1);
    const bool mid = band >= 3 && band <= 5;

    // The larger base gains are scaled down, and (outside the EQ B voicing)
    // the whole table follows the zunk macro.
    float a = v.lowSoft ? 0.89f : (v.noMaximize ? 0.86f : 0.76f);
    if (! v.P && v.Z < 0.04f)
        a = 0.5f;
    const float e = v.P ? 1.0f : std::max (v.Z / kGrid100, 0.0f);

    float x = e * table.gainDb[idx];
    if (std::abs (x) > 0.45f)
        x = a * x;

    if (v.P)
    {
        if (band == 2)
            x += v.eqb.lowMidDb;
        else if (mid)
            x += v.eqb.midDb;
    }

    float y = x;
    if (v.lowSoft)
    {
        if (mid)
            y = x + 1.2f;
        else if (band == 2)
            y = std::abs (table.gainDb[idx]) < 0.45f ? x + 1.85f : x;
    }
    else if (! v.B && v.noMaximize)
    {
        if (mid)
            y += 1.35f;
        if (band == 4 || band == 5)
            y += 1.95f;
    }

    if (! v.P && mid)
    {
        y -= 2.6f * v.d;
        if (v.Z < kGrid100)
            y += 2.76f * (1.0f - v.Z / kGrid100);
        if (v.Z >= 0.99f)
            y += 2.08f;
    }

    return y;
}
} // namespace

settings::EqSettings eqVoicing (const EqTable& table, const EqControls& c) noexcept
{
    const Voicing v = voicingOf (c);
    settings::EqSettings s;

    s.airShelfDb = airShelfGainDb (v);
    s.upperShelfDb = 0.66f * s.airShelfDb;
    s.lowShelfDb = v.P ? 4.7f * v.d + v.eqb.lowShelfDb : 0.0f;
    s.lowShelfHz = v.P ? 170.0f + 350.0f * v.d : 170.0f;
    s.outputDb = outputTrimDb (v);

    // One band is forced in by the mode (band 6 in EQ B mode, band 2 in the
    // alternate one); the others follow the table above a threshold.
    const int forcedBand = v.B ? 6 : (v.L ? 2 : 0);
    for (int band = 1; band <= 8; ++band)
    {
        auto& b = s.bands[(std::size_t) (band - 1)];
        b.hz = table.frequencyHz[(std::size_t) (band - 1)];

        if (band == forcedBand)
        {
            b.db = v.B ? c.softBand6Db : kAltBand2Db;
            b.q = 0.9f;
            b.active = true;
        }
        else
        {
            b.db = tableBandGainDb (table, v, band);
            b.q = 0.707f;
            b.active = std::abs (b.db) >= bandThresholdDb (v);
        }
    }
    return s;
}
} // namespace zr::mapping
