// A Sound class bound to a movie's embedded sound: constructing it loads that sound (its samples,
// counts and length), a class bound to nothing stays empty, and an embedded sound loads once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace {

using namespace stagemovie;

constexpr uint16_t kTone = 1;
constexpr int32_t kFrames = 441;  // 10 ms
// Uncompressed little-endian samples, 44 kHz, 16-bit, stereo.
constexpr uint8_t kPcm16Stereo44k = (3 << 4) | (3 << 2) | 2 | 1;

int16_t LeftAt(int32_t frame) { return static_cast<int16_t>(frame * 64); }
int16_t RightAt(int32_t frame) { return static_cast<int16_t>(-frame * 32); }

const char* const kMain = R"(
package {
import zorvel.display.MovieClip;
import zorvel.media.Sound;
import zorvel.utils.ByteArray;
public class Main extends MovieClip {
    public function Main() {
        super();
        var tone: Sound = new Tone();
        var out: ByteArray = new ByteArray();
        trace('tone', tone.bytesLoaded, tone.bytesTotal, tone.length, tone.isBuffering, tone.url,
              tone.extract(out, 1000));
        out.position = 0;
        var samples: Array = [];
        while (out.bytesAvailable > 0) samples.push(Math.round(out.readFloat() * 32768));
        trace('samples', samples.join(','));
        try { tone.load(null); } catch (e: Error) { trace('again', e.errorID); }
        var plain: Sound = new Unbound();
        trace('unbound', plain.bytesLoaded, plain.length, plain.url);
        this.stop();
    }
}
}
package {
import zorvel.media.Sound;
public class Tone extends Sound {}
}
package {
import zorvel.media.Sound;
public class Unbound extends Sound {}
}
)";

TEST(EmbeddedSound, AClassBoundToAMoviesSoundPlaysThatSound) {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    std::vector<uint8_t> pcm;
    std::string expected;
    for (int32_t i = 0; i < kFrames; ++i) {
        for (const int16_t v : {LeftAt(i), RightAt(i)}) {
            pcm.push_back(static_cast<uint8_t>(v));
            pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            expected += (expected.empty() ? "" : ",") + std::to_string(v);
        }
    }
    writer.DefineSound(kTone, kPcm16Stereo44k, kFrames, pcm);
    writer.DoAbc(0, "main", Compile(kMain));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{kTone, "Tone"}, {0, "Main"}}));
    writer.ShowFrame();
    const MovieRun run = Play(writer.Finish(false), 1);
    const std::string bytes = std::to_string(pcm.size());
    EXPECT_EQ(run.lines, (Lines{"tone " + bytes + " " + bytes + " 10 false null " + std::to_string(kFrames),
                                "samples " + expected, "again 2037", "unbound 0 0 null", "-- tick"}));
    EXPECT_EQ(run.uncaught, 0);
}

}  // namespace
