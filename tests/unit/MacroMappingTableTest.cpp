// The mapping as a table: macro positions in, the settings of every stage out,
// with no graph, processor or audio involved. Expected values were worked out
// in double precision from the rack's curves (hence the tolerances); the rows
// cover the defaults, every macro at 0 and at 1 and each curve's edges.

#include "dsp/ZRZunkRackGraph.h"
#include "mapping/MacroCurves.h"
#include "mapping/MacroDisplay.h"
#include "mapping/MacroMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

using Step = zr::dsp::ZRZunkRackGraph::Step;

namespace mapping = zr::mapping;

namespace
{
// Starts from the defaults and then writes the changes in order, so a later entry for the same
// index wins. Values go in unclamped, which is how rows can put soft at -0.2 and 1.5.
mapping::MacroState defaultsWith (std::initializer_list<std::pair<std::size_t, float>> changes)
{
    mapping::MacroState m;
    for (std::size_t i = 0; i < mapping::kNumMacros; ++i)
        m[i] = mapping::macroSpecs[i].defaultValue;
    for (const auto& [index, value] : changes)
        m[index] = value;
    return m;
}

// Puts every macro at one position, so the curves act together: at 1 the reverb's wet level is 0,
// although zunk alone at 1 leaves it at 0.0698.
mapping::MacroState allAt (float position)
{
    mapping::MacroState m;
    m.values.fill (position);
    return m;
}

// Expected results of a row, filled by position in kRows. The order of the fields must match the
// order of the numbers there; nearly all are floats, so a swapped pair would still compile.
struct Expected
{
    // Zunk times 100/127, about 0.7874: zunk 0.77 gives 0.6063. The test also expects half of it
    // in halfAmount and the same value as the saturator's dry/wet.
    float zunkChain;
    float widthPeakDb, widthShelfDb;
    // In these rows the dry level follows the wet one as 1 - 0.65 * wet: the default 0.0886 gives
    // 1 - 0.0576 = 0.9424, and a silenced reverb gives 1.
    float reverbWet, reverbDry, reverbRoom, reverbDamping, reverbWidth;
    // Inputs of disperserVoicing rather than stage settings. Q falls in proportion to the amount,
    // from 0.5 at 0 to 0.2992 at 1, so 0.04 gives 0.5 - 0.04 * 0.2008 = 0.49197.
    float dispersAmount, dispersFrequency, dispersQ;
    // The shift is signed. Above 64/127 it grows linearly to 1000 Hz: position 0.75 gives (0.75 -
    // 0.50394) / 0.49606 * 1000 = 496.03.
    float shiftHz, crossoverHz;
    // True in the rows where a nonzero shift meets a crossover other than 420 Hz. Shift 0.96 at
    // 420 Hz stays unsplit, and so does the row at 0, which moves the crossover but has no shift.
    bool split;
    // A linear gain: 1 without a shift and 0.9605, about -0.35 dB, in the rows that shift, upward
    // or downward.
    float shifterGain;
    // Soft is held to 0..1 before it sets this gain: -0.2 gives the same 3.58 dB as 0, and 1.5 the
    // same -9 dB as 1.
    float eqBBand6Db;
    // The post shelf's gain and frequency and the asymmetry share one zunk curve. At the defaults
    // it stands at 0.8836, so the gain is -4.2 * 0.8836 = -3.711 dB, the frequency 5600 - 3000 *
    // 0.8836 = 2949 Hz and the asymmetry 0.04 * 0.8836 = 0.0353. The output trim of -0.45 dB
    // applies with dispers at 0 and is gone at 0.04.
    float overdriveWet, overdriveOutputDb, overdriveDrive, overdrivePreserve, overdrivePostShelfDb, overdrivePostShelfHz, overdriveAsym;
    float saturatorHighBandMix, saturatorPostDbRel;
    // Width is a linear factor, but the gain is kept in dB. Dry at 0.04 takes 0.85 dB off the
    // default row's gain: 3.241 - 0.85 = 2.391.
    float utilityWidth, utilityGainDb;
    float buzzWet;
    // Equal to the dry position in these rows, so 0.25 stays 0.25 although the knob text for it
    // reads 7%.
    float dryMix;
};

// The name is printed through SCOPED_TRACE when a check fails, so it tells which edge of a curve
// the row stands on.
struct Row
{
    const char* name;
    mapping::MacroState macros;
    Expected e;
};

// Most rows change one macro, so a number that differs from the first row is that macro's doing.
// Some stand on either side of a switch: wide 0.01 still gives the width of 1 and the -0.65 dB
// peak of wide 0, while 0.3 is engaged; buzz 0.93 keeps the reverb and 1 silences it.
const Row kRows[] = {
        { "defaults", defaultsWith ({}),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 0.1009943f, 0.25f } },
        { "all at 0", allAt (0.0f),
          { 0.0f, -0.65f, 0.0f, 0.0f, 1.0f, 0.25f, 0.95f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 133.8289f, false, 1.0f, 3.58f, 0.0f, -0.45f, 8.882204f, 0.384838f, -0.0f, 5600.0f, 0.0f, 0.3f, -0.0f, 1.0f, 0.636f, 0.0f, 0.0f } },
        { "all at 1", allAt (1.0f),
          { 0.7874016f, 1.1f, 0.35f, 0.0f, 1.0f, 0.98f, 0.37f, 2.0f, 1.0f, 1.0f, 0.2992126f, 1000.0f, 1318.101f, true, 0.9605058f, -9.0f, 0.07874016f, 0.0f, 3.573781f, 0.590625f, -4.2f, 2600.0f, 0.04f, 0.1984f, -2.95f, 1.095445f, 6.33f, 1.0f, 1.0f } },
        { "zunk 0.77: low-zunk lift", defaultsWith ({ { mapping::kZunk, 0.77f } }),
          { 0.6062992f, 0.0f, 0.0f, 0.08664827f, 0.9436786f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.04777638f, -0.45f, 4.794718f, 0.543294f, -3.635663f, 3003.098f, 0.03462536f, 0.254987f, -2.077522f, 1.048098f, 3.253104f, 0.1009943f, 0.25f } },
        { "zunk 0.79: dead zone", defaultsWith ({ { mapping::kZunk, 0.79f } }),
          { 0.6220472f, 0.0f, 0.0f, 0.08889383f, 0.942219f, 0.6092067f, 0.6193553f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.04901732f, -0.45f, 4.68855f, 0.5474097f, -3.722132f, 2941.334f, 0.03544888f, 0.2532958f, -2.127015f, 1.048098f, 3.238433f, 0.1009943f, 0.25f } },
        { "zunk 1: top lift, less drive", defaultsWith ({ { mapping::kZunk, 1.0f } }),
          { 0.7874016f, 0.0f, 0.0f, 0.06976874f, 0.9546503f, 0.6092067f, 0.8366664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.06204724f, -0.45f, 3.573781f, 0.590625f, -4.2f, 2600.0f, 0.04f, 0.1984f, -2.95f, 1.048098f, 5.634733f, 0.1009943f, 0.25f } },
        { "zunk 0: no chain, no reverb", defaultsWith ({ { mapping::kZunk, 0.0f } }),
          { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.0f, -0.45f, 8.882204f, 0.384838f, -0.0f, 5600.0f, 0.0f, 0.3f, -0.0f, 1.048098f, 3.790733f, 0.1009943f, 0.25f } },
        { "wide 0.01: disengaged sliver", defaultsWith ({ { mapping::kWide, 0.01f } }),
          { 0.6200012f, -0.65f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.0f, 0.9676724f, 0.1009943f, 0.25f } },
        { "wide 0.3: engaged below the centre", defaultsWith ({ { mapping::kWide, 0.3f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.028634f, 3.326161f, 0.1009943f, 0.25f } },
        { "wide 0.7", defaultsWith ({ { mapping::kWide, 0.7f } }),
          { 0.6200012f, 0.4347619f, 0.1383333f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.066812f, 3.30367f, 0.1009943f, 0.25f } },
        { "dispers 0.04: no overdrive trim", defaultsWith ({ { mapping::kDispers, 0.04f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.9015748f, 0.04f, 0.5495263f, 0.4919685f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.06200012f, 0.0f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 0.1009943f, 0.25f } },
        { "soft 0.0799: band 6 lift", defaultsWith ({ { mapping::kSoft, 0.0799f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.88608f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -2.79996f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 0.1009943f, 0.25f } },
        { "soft -0.2: below its range", defaultsWith ({ { mapping::kSoft, -0.2f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.95f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, 3.58f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 0.1009943f, 0.25f } },
        { "soft 1.5: above its range", defaultsWith ({ { mapping::kSoft, 1.5f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.15f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -9.0f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 0.1009943f, 0.25f } },
        { "buzz 0.93 keeps the reverb", defaultsWith ({ { mapping::kBuzz, 0.93f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 0.985986f, 0.25f } },
        { "buzz 1 silences the reverb", defaultsWith ({ { mapping::kBuzz, 1.0f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.0f, 1.0f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 1.0f, 0.25f } },
        { "shift 0.96 keeps the reverb", defaultsWith ({ { mapping::kShift, 0.96f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 919.3651f, 420.0f, false, 0.9605058f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 0.1009943f, 0.25f } },
        { "shift 0.75, x-freq 0: split", defaultsWith ({ { mapping::kShift, 0.75f }, { mapping::kShiftXFreq, 0.0f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 496.0318f, 133.8289f, true, 0.9605058f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 0.1009943f, 0.25f } },
        { "shift 0.1: downward", defaultsWith ({ { mapping::kShift, 0.1f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, -108.0f, 420.0f, false, 0.9605058f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 0.1009943f, 0.25f } },
        { "dry 0.04: utility trim", defaultsWith ({ { mapping::kDry, 0.04f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.9015748f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 2.390954f, 0.1009943f, 0.04f } },
        { "add wide -0.5", defaultsWith ({ { mapping::kAddWide, -0.5f } }),
          { 0.6200012f, 0.0f, 0.0f, 0.08860647f, 0.9424058f, 0.6092067f, 0.6166664f, 0.5f, 0.0f, 0.5495263f, 0.5f, 0.0f, 420.0f, false, 1.0f, -6.641143f, 0.0488561f, -0.45f, 4.702344f, 0.546875f, -3.71122f, 2949.129f, 0.03534495f, 0.2540516f, -2.120697f, 1.048098f, 3.240954f, 0.1009943f, 0.25f } },
};

// Relative to the size of the value, and never tighter than float rounding of
// the double-precision expectation allows.
void expectClose (float actual, float expected, const char* what)
{
    // The floor of 1 holds the tolerance at 2e-5 for small and zero expectations, where a purely
    // relative one would shrink to nothing; 5600 Hz allows 0.112 Hz. An expected -0.0 accepts +0.0
    // as well.
    EXPECT_NEAR (actual, expected, 2.0e-5f * std::max (1.0f, std::abs (expected))) << what;
}
} // namespace

// Checks each row in two ways: against the table's numbers within a tolerance, and against the
// voicing and control functions called directly. The second kind asks for exact equality, since
// the same function on the same floats has to give the same result.
TEST (MacroMappingTable, EveryRowGivesItsSettings)
{
    for (const auto& row : kRows)
    {
        SCOPED_TRACE (row.name);
        // The empty braces are a default tuning; the table's numbers hold for that tuning alone.
        const auto s = mapping::mapMacros (row.macros, {});
        const auto& e = row.e;

        expectClose (s.zunkChain.amount, e.zunkChain, "zunk chain");
        expectClose (s.zunkChain.halfAmount, 0.5f * e.zunkChain, "zunk chain half");
        expectClose (s.width.peakDb, e.widthPeakDb, "width peak");
        expectClose (s.width.shelfDb, e.widthShelfDb, "width shelf");
        expectClose (s.reverb.wetLevel, e.reverbWet, "reverb wet");
        expectClose (s.reverb.dryLevel, e.reverbDry, "reverb dry");
        expectClose (s.reverb.roomSize, e.reverbRoom, "reverb room");
        expectClose (s.reverb.damping, e.reverbDamping, "reverb damping");
        expectClose (s.reverb.width, e.reverbWidth, "reverb width");
        expectClose (s.snapshot[mapping::Snap::dispersAmount], e.dispersAmount, "dispers amount");
        expectClose (s.snapshot[mapping::Snap::dispersFrequency], e.dispersFrequency, "dispers frequency");
        // The expected amount, frequency and Q go through the same voicing function as the pass,
        // so these checks cover the inputs the pass chose, not the voicing's own curves.
        const auto disperser = mapping::disperserVoicing (e.dispersAmount, e.dispersFrequency, e.dispersQ);
        expectClose (s.disperser.depth, disperser.depth, "dispers depth");
        expectClose (s.disperser.centreHz, disperser.centreHz, "dispers centre");
        expectClose (s.disperser.sectionQ, disperser.sectionQ, "dispers q");
        expectClose (s.shifter.shiftHz, e.shiftHz, "shift");
        expectClose (s.shifter.crossoverHz, e.crossoverHz, "crossover");
        EXPECT_EQ (s.shifter.splitOn, e.split);
        expectClose (s.shifter.outputGain, e.shifterGain, "shifter gain");
        // Bands are indexed from zero, so 5 is band 6.
        expectClose (s.eqB.bands[5].db, e.eqBBand6Db, "eq B band 6");
        expectClose (s.overdrive.wet, e.overdriveWet, "overdrive wet");
        expectClose (s.overdrive.outputDb, e.overdriveOutputDb, "overdrive output");
        expectClose (s.overdrive.drive, e.overdriveDrive, "overdrive drive");
        expectClose (s.overdrive.preserve, e.overdrivePreserve, "overdrive preserve");
        expectClose (s.overdrive.postShelfDb, e.overdrivePostShelfDb, "overdrive post shelf gain");
        expectClose (s.overdrive.postShelfHz, e.overdrivePostShelfHz, "overdrive post shelf frequency");
        expectClose (s.overdrive.asym, e.overdriveAsym, "overdrive asymmetry");
        expectClose (s.saturator.highBandMix, e.saturatorHighBandMix, "saturator high band");
        expectClose (s.saturator.dryWet, e.zunkChain, "saturator dry/wet");
        expectClose (s.snapshot[mapping::Snap::saturatorPostDbRel], e.saturatorPostDbRel, "saturator level");
        expectClose (s.utility.width, e.utilityWidth, "utility width");
        // The setting is linear and is turned back into dB: about 1.452 gives 3.241. A gain of 0
        // would become minus infinity and fail the check.
        expectClose (20.0f * std::log10 (s.utility.gainLinear), e.utilityGainDb, "utility gain");
        expectClose (s.parallelClipper.wet, e.buzzWet, "buzz wet");
        expectClose (s.snapshot[mapping::Snap::dryMix], e.dryMix, "dry mix");

        // Settings that follow the clamped zunk and wide positions directly.
        const float zunk = std::clamp (row.macros[mapping::kZunk], 0.0f, 1.0f);
        // The voicings below are called with clamped positions, so they match the pass only if it
        // clamps zunk and wide in the same way.
        const float wide = std::clamp (row.macros[mapping::kWide], 0.0f, 1.0f);
        using Kind = zr::settings::DynamicsKind;
        // The pairs hold copies of the settings. One loop serves the three devices because
        // dynamicsVoicing takes the kind as an argument.
        for (const auto& [device, kind] : { std::pair { s.ott, Kind::Ott }, std::pair { s.ottPass2, Kind::OttPass2 },
                                            std::pair { s.mbc, Kind::Mbc } })
        {
            const auto voicing = mapping::dynamicsVoicing (kind, zunk);
            // Catches two devices swapped in the mapping, which equal voicing values could hide.
            EXPECT_EQ (device.kind, kind);
            EXPECT_EQ (device.active, voicing.active);
            EXPECT_EQ (device.presencePeakDb, voicing.presencePeakDb);
            EXPECT_EQ (device.upwardDb, voicing.upwardDb);
        }
        // Rebuilds the equalisers' controls outside the pass, from the raw macros and one shared
        // set of derived values, for comparison with what the pass stored.
        const auto derived = mapping::DerivedMacros::from (row.macros);
        const auto eqA = mapping::eqAControls (row.macros, derived);
        const auto eqB = mapping::eqBControls (row.macros, derived);
        // The equalisers get the knob's position, not the scaled chain amount: zunk 1 gives 1 here
        // but 0.787 in zunkChain.
        EXPECT_EQ (eqA.zunkAmount, zunk);
        EXPECT_EQ (eqB.zunkAmount, zunk);
        // The overdrive and the utility's widening share one predicate of wide. The width stage
        // has its own, wideChainRuns, so a change to one does not carry over to the other.
        EXPECT_EQ (s.overdrive.engaged, mapping::wideEngaged (wide));
        EXPECT_EQ (s.utility.widthOn, mapping::wideEngaged (wide));
        EXPECT_EQ (s.width.engaged, mapping::wideChainRuns (wide));

        // The block flow's gates read the positions as they came.
        EXPECT_EQ (s.rawDry, row.macros[mapping::kDry]);
        EXPECT_EQ (s.rawWide, row.macros[mapping::kWide]);
        EXPECT_EQ (s.rawDispers, row.macros[mapping::kDispers]);
        EXPECT_EQ (s.rawZunk, row.macros[mapping::kZunk]);

        // Fixed rack controls and the voicings of the two equalisers.
        const auto limiter = mapping::limiterVoicing (zunk, mapping::kRackMaximize, mapping::kLimiterSoft);
        // Maximize and soft are constants in this call, which leaves zunk as the one macro that
        // moves the limiter.
        EXPECT_EQ (s.limiter.thresholdDb, limiter.thresholdDb);
        EXPECT_EQ (s.limiter.outputDb, limiter.outputDb); // carries the zunk trim
        EXPECT_EQ (s.limiter.releaseMs, limiter.releaseMs);
        EXPECT_FALSE (eqA.eqBMode);
        // Fixed at 1 for equaliser A; of the two equalisers, it is B that follows the soft macro.
        EXPECT_EQ (eqA.softAmount, 1.0f);
        EXPECT_TRUE (eqB.eqBMode);
        EXPECT_FALSE (eqB.alternateMode);
        // The raw position is kept even where the band gain has stopped moving: 1.5 stays 1.5 here
        // while softBand6Db is -9 dB.
        EXPECT_EQ (eqB.softAmount, row.macros[mapping::kSoft]); // unclamped
        EXPECT_EQ (s.snapshot[mapping::Snap::soft], mapping::kLimiterSoft); // whatever the soft macro
        EXPECT_EQ (s.snapshot[mapping::Snap::softEqBand6Db], eqB.softBand6Db);
        EXPECT_EQ (s.eqB.bands[5].db, eqB.softBand6Db); // band 6 is forced to it
        // Recomputed from equaliser A's table and the controls built above. The snapshot must then
        // carry the very same float as the stage settings.
        EXPECT_EQ (s.eqA.airShelfDb, mapping::eqVoicing (mapping::kEqATable, eqA).airShelfDb);
        EXPECT_EQ (s.snapshot[mapping::Snap::eqAirShelfDb], s.eqA.airShelfDb);
    }
}

// Ties the displayed width to the sounding one: the curve called with the raw wide position must
// return the exact float that the pass gives the utility stage. Wide 0.01, for example, has to
// give 1 on both sides.
TEST (MacroMappingTable, KnobTextsUseTheMappingsCurves)
{
    for (const auto& row : kRows)
    {
        SCOPED_TRACE (row.name);
        const auto s = mapping::mapMacros (row.macros, {});
        EXPECT_EQ (mapping::widthFactorForMacro (row.macros[mapping::kWide]), s.utility.width);
        // Uses the raw position, where the table test uses the clamped one, so the predicate has
        // to agree for both.
        EXPECT_EQ (s.overdrive.engaged, mapping::wideEngaged (row.macros[mapping::kWide])); // the graph runs the overdrive on it
    }
}

// The graph records the mapping's values and what the stages derived from
// them (the limiter's threshold and release, the first equaliser's air shelf).
TEST (MacroMappingTable, TheGraphsSnapshotHoldsWhatThePassDerived)
{
    using F = zr::debug::MappedSnapshot;
    // One graph serves all rows without being prepared again, so a setting that a pass failed to
    // overwrite would show up as the previous row's value. No audio is processed; the settings are
    // read straight after applyMacros.
    zr::dsp::ZRZunkRackGraph graph;
    graph.prepare ({ 48000.0, 512, 2 });

    for (const auto& row : kRows)
    {
        SCOPED_TRACE (row.name);
        // A separate pass with a default tuning, used as the reference for values that are not
        // read back from a stage.
        const auto s = mapping::mapMacros (row.macros, {});
        graph.applyMacros (row.macros);
        // Taken after applyMacros, so that it shows this row's pass.
        const auto& snap = graph.snapshot();

        EXPECT_EQ (snap.get (F::maximize), mapping::kRackMaximize);
        // Compared with what the stage itself holds, so a difference between the recorded value
        // and the one in use would be noticed.
        EXPECT_EQ (snap.get (F::limiterThresholdDb), graph.stage<Step::limiter>().settings().thresholdDb);
        EXPECT_EQ (snap.get (F::limiterReleaseMs), graph.stage<Step::limiter>().settings().releaseMs);
        EXPECT_EQ (snap.get (F::eqAirShelfDb), graph.stage<Step::eqA>().settings().airShelfDb);
        // The gain is checked against the separate pass, the width below against the stage.
        EXPECT_EQ (snap.get (F::utilityGainLinear), s.utility.gainLinear);
        EXPECT_EQ (snap.get (F::utilityWidth), graph.stage<Step::utility>().settings().width);
        EXPECT_EQ (snap.get (F::overdriveDrive), graph.stage<Step::overdrive>().settings().drive);
        EXPECT_EQ (snap.get (F::overdriveWet), graph.stage<Step::overdrive>().settings().wet);
        EXPECT_EQ (snap.get (F::saturatorDryWet), graph.stage<Step::saturator>().settings().dryWet);
        // hybridWet records the reverb's wet level, which is 0 in the rows with zunk at 0 or buzz
        // at 1.
        EXPECT_EQ (snap.get (F::hybridWet), graph.stage<Step::reverb>().settings().wetLevel);
        // This is the amount before disperserVoicing, so it is compared with the clamped knob
        // position and not with a stage setting.
        EXPECT_EQ (snap.get (F::dispersAmount), std::clamp (row.macros[mapping::kDispers], 0.0f, 1.0f));
        EXPECT_EQ (snap.get (F::vorazShiftHz), graph.stage<Step::shifter>()->settings().shiftHz);
        EXPECT_EQ (snap.get (F::buzzParallelWet), graph.stage<Step::parallelClipper>().settings().wet);
        EXPECT_EQ (snap.get (F::softEqBand6Db), graph.stage<Step::eqB>().settings().bands[5].db);
        // The chain scale and the dry mix are compared between the two passes, snapshot against
        // snapshot, so this shows that the graph hands them on unchanged; the table test checks
        // the dry mix's number.
        EXPECT_EQ (snap.get (F::zunkChainScale), s.snapshot[mapping::Snap::zunkChainScale]);
        EXPECT_EQ (snap.get (F::dryMix), s.snapshot[mapping::Snap::dryMix]);
    }
}
