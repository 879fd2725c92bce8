// The five multiband stages through the built bundle. Their tuning variables
// change the sound only while the stages run: at the default macros a changed
// crossover phase reaches the output, and with ZUNK at 0 the same changes
// (even a band-split model) leave the output bit for bit alone, so the bypassed
// stages neither process nor delay.

#include "E2eSupport.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct EnvSetting
{
    const char* name;
    const char* value;
};

// The stages' variables held for one render; the plug-in runs in this process.
class ScopedEnvSettings
{
public:
    explicit ScopedEnvSettings (std::initializer_list<EnvSetting> settings)
    {
        for (const auto& s : settings)
        {
            const char* old = std::getenv (s.name);
            saved.push_back ({ s.name, old != nullptr ? std::optional<std::string> (old) : std::nullopt });
            setenv (s.name, s.value, 1);
        }
    }

    ~ScopedEnvSettings()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                setenv (name, value->c_str(), 1);
            else
                unsetenv (name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

juce::AudioBuffer<float> renderImpulse (const char* zunk, std::initializer_list<EnvSetting> env)
{
    ScopedEnvSettings scoped (env);
    auto session = zunk_e2e::loadBuiltPlugin();
    if (session == nullptr)
        return {};

    const auto set = session->setParameter ("zunk", zunk);
    EXPECT_TRUE (set.wasOk()) << set.getErrorMessage();
    EXPECT_TRUE (session->prepare (sampleRate, blockSize).wasOk());

    juce::AudioBuffer<float> impulse (2, 8192);
    impulse.clear();
    impulse.setSample (0, 64, 1.0f);
    impulse.setSample (1, 64, 1.0f);

    zunkhost::RenderOptions raw;
    raw.compensateLatency = false;
    auto output = session->render (impulse, raw);

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            if (! std::isfinite (output.getSample (ch, i)))
            {
                ADD_FAILURE() << "non-finite output at sample " << i << " of channel " << ch;
                return output;
            }

    return output;
}

int differingSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return -1;

    int count = 0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            count += a.getSample (ch, i) != b.getSample (ch, i) ? 1 : 0;
    return count;
}

const std::initializer_list<EnvSetting> otherStageTuning {
    { "ZR_ZUNK_MBD_PHASE_ORDER", "4" },
    { "ZR_ZUNK_MBD_PHASE_LOW_SCALE", "3" },
    { "ZR_ZUNK_OTT_UPWARD_MAX_SCALE", "2" },
};
} // namespace

TEST (HostedMultiband, StagesShapeTheImpulseAtTheDefaultMacros)
{
    const auto plain = renderImpulse ("0.78740156", {});
    const auto tuned = renderImpulse ("0.78740156", otherStageTuning);
    ASSERT_EQ (plain.getNumSamples(), 8192);
    EXPECT_GT (differingSamples (plain, tuned), 100);
}

TEST (HostedMultiband, ZunkAtZeroLeavesTheStagesOutOfTheSignal)
{
    const auto plain = renderImpulse ("0", {});
    const auto tuned = renderImpulse ("0", otherStageTuning);
    const auto bandSplit = renderImpulse ("0", { { "ZR_ZUNK_OTT_PER_BAND_MODEL", "4" }, { "ZR_ZUNK_MBC_PER_BAND_MODEL", "2" } });
    ASSERT_EQ (plain.getNumSamples(), 8192);
    ASSERT_GT (plain.getMagnitude (0, 0, plain.getNumSamples()), 1.0e-3f) << "the comparison needs a non-silent render";
    EXPECT_EQ (differingSamples (plain, tuned), 0);
    EXPECT_EQ (differingSamples (plain, bandSplit), 0);
}
