// SoundMixer's spectrum against a direct evaluation of the same transform, its index rule as a
// table, and the natives' checks through script.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/player/PlayerSound.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/sound/SoundMixerGlue.h"

namespace {

TEST(SoundMixer, StretchFactorsPickTheirSamples) {
    for (int32_t k : {0, 1, 100, 255}) {
        EXPECT_EQ(SpectrumIndex(k, 1), k);
        EXPECT_EQ(SpectrumIndex(k, 2), k);
        EXPECT_EQ(SpectrumIndex(k, 0), 2 * k);
    }
    std::vector<int32_t> three;
    for (int32_t k = 0; k < 6; ++k) three.push_back(SpectrumIndex(k, 3));
    EXPECT_EQ(three, (std::vector<int32_t>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(SpectrumIndex(255, 3), 127);
}

TEST(SoundMixer, SpectrumMatchesADirectTransformOfTheSnapshot) {
    int16_t snapshot[1024] = {};
    float out[512];
    ComputeSpectrum(snapshot, true, 0, out);
    for (float value : out) EXPECT_EQ(value, 0.0f);

    for (int32_t i = 0; i < 512; ++i) {
        snapshot[i] = static_cast<int16_t>(std::lrint(20000 * std::cos(2 * M_PI * 37 * i / 512.0)));
        snapshot[512 + i] = static_cast<int16_t>((i * 7919) % 30000 - 15000);
    }
    ComputeSpectrum(snapshot, false, 0, out);
    EXPECT_FLOAT_EQ(out[3], snapshot[6] / 32768.0f);
    EXPECT_FLOAT_EQ(out[256 + 3], snapshot[512 + 6] / 32768.0f);

    ComputeSpectrum(snapshot, true, 1, out);
    for (int32_t channel = 0; channel < 2; ++channel) {
        for (int32_t k = 0; k < 256; ++k) {
            double real = 0;
            for (int32_t n = 0; n < 512; ++n)
                real += snapshot[channel * 512 + n] / 32768.0 * std::cos(2 * M_PI * k * n / 2048);
            double expected = std::fabs(real) > 0 ? 0.25 * std::log(std::fabs(real)) : 0;
            if (expected < 0) expected = 0;
            EXPECT_NEAR(out[channel * 256 + k], expected, 1e-4) << channel << " " << k;
        }
    }
}

TEST(SoundMixer, NativesCheckTheirArgumentsAndLeaveTheArrayWithoutOutput) {
    ScriptRun run = RunScripts({
        "import zorvel.media.SoundMixer;\n"
        "import zorvel.utils.ByteArray;\n"
        "var bytes: ByteArray = new ByteArray(); bytes.writeInt(7);\n"
        "SoundMixer.computeSpectrum(bytes);\n"
        "trace(bytes.length, bytes.position);\n"
        "try { SoundMixer.computeSpectrum(null); } catch (e: Error) { trace('null', e.errorID); }\n"
        "try { SoundMixer.computeSpectrum(bytes, false, -1); } catch (e: Error) { trace('stretch', e.errorID); }\n"
        "SoundMixer.audioPlaybackMode = 'media';\n"
        "trace(SoundMixer.audioPlaybackMode, SoundMixer.useSpeakerphoneForVoice, SoundMixer.areSoundsInaccessible());\n"
        "SoundMixer.stopAll();\n"
        "try { new SoundMixer(); } catch (e: Error) { trace('new', e.errorID); }\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"4 4", "null 2007", "stretch 2027", "null false false", "new 2012"}));
}

TEST(SoundMixer, TheGlobalTransformIsThePlayersAndReadsAsANewObject) {
    SoundXform seen;
    ScriptRun run = RunScripts(
        {
            "import zorvel.media.SoundMixer;\n"
            "import zorvel.media.SoundTransform;\n"
            "var t: SoundTransform = SoundMixer.soundTransform;\n"
            "trace(t.volume, t.pan);\n"
            "var half: SoundTransform = new SoundTransform(0.25);\n"
            "half.rightToRight = 0.5;\n"
            "SoundMixer.soundTransform = half;\n"
            "var u: SoundTransform = SoundMixer.soundTransform;\n"
            "trace(u.volume, u.leftToLeft, u.rightToRight, u != SoundMixer.soundTransform, u != half);\n"
            "u.volume = 1; trace(SoundMixer.soundTransform.volume);\n"
            "try { SoundMixer.soundTransform = null; } catch (e: TypeError) { trace('null', e.errorID); }\n",
        },
        [&seen](PlayerZvmCore* core) { seen = core->player()->GetPlayerSound()->GlobalSoundXform(); });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"1 0", "0.25 1 0.5 true true", "0.25", "null 2007"}));
    // The record every channel of the player plays through, in percent.
    EXPECT_EQ(seen.volume, 25);
    EXPECT_EQ(seen.ll, 100);
    EXPECT_EQ(seen.rr, 50);
}

}  // namespace
