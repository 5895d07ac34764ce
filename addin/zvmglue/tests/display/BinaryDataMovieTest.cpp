// A movie's binary data: a ByteArray class that the movie binds to a DefineBinaryData character
// starts with the character's bytes, each instance with its own copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/splay/DwzTags.h"

namespace {

using namespace stagemovie;

const char* const kEmbeddingMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.utils.ByteArray;
public class Doc extends Sprite {
    public function Doc() {
        super();
        var first: Embedded = new Embedded();
        trace(first.length, first.position, first.readUTFBytes(3), first[3], first[4]);
        first[0] = 0x41;
        var second: Embedded = new Embedded();
        trace(second.readUTFBytes(1), first.readUTFBytes(0) == "", new ByteArray().length, new Unbound().length);
    }
}
}
package {
import zorvel.utils.ByteArray;
public class Embedded extends ByteArray {}
}
package {
import zorvel.utils.ByteArray;
public class Unbound extends ByteArray {}
}
)";

constexpr uint16_t kDataId = 5;

TEST(BinaryDataMovie, ABoundByteArrayClassStartsWithItsCharactersBytes) {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DoAbc(0, "main", Compile(kEmbeddingMovie));
    // The id, the reserved word, then the bytes.
    writer.Tag(kTagDefineBinaryData, {kDataId, 0, 0, 0, 0, 0, 'Z', 'I', 'V', 7, 0});
    writer.Tag(kTagSymbolClass, SymbolClassBody({{kDataId, "Embedded"}, {0, "Doc"}}));
    writer.ShowFrame();
    const MovieRun run = Play(writer.Finish(false), 1);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], "5 0 ZIV 7 0");
    // The first instance's write is its own.
    EXPECT_EQ(run.lines[1], "Z true 0 0");
}

}  // namespace
