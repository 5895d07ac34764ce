// A script movie's timeline places one bitmap character twice: both Bitmaps' data show the
// character's bits without copies of their own until script writes to one of them, which then
// holds its own pixels while the other keeps sharing; the stage shows each as it should.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PlayedScriptMovie.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/SharedBitsRecord.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/display/BitmapObjectGlue.h"
#include "zvmglue/display/ImageGlue.h"

namespace {

using namespace shadowscene;

constexpr uint16_t kPicture = 3;
constexpr int32_t kPictureW = 6, kPictureH = 4;
constexpr int32_t kFirstX = 10, kSecondX = 50, kPictureY = 20;
constexpr uint32_t kWritten = 0xFF00FF00u;

// Opaque, so the stage shows each pixel as it is.
uint32_t PicturePixel(int32_t x, int32_t y) {
    return 0xFF000000u | static_cast<uint32_t>(x * 40) << 16 | static_cast<uint32_t>(y * 60) << 8 | 0x80u;
}

const char* const kScriptDocument = R"(
package {
import zorvel.display.Bitmap;
import zorvel.display.MovieClip;
public class Main extends MovieClip {
    public function Main() {
        super();
        var second: Bitmap = this.getChildAt(1) as Bitmap;
        second.bitmapData.setPixel32(2, 1, 0xFF00FF00);
        trace(this.numChildren, second.bitmapData.width, second.bitmapData.height);
    }
}
}
)";

std::vector<uint8_t> PictureMovie(const std::vector<uint8_t>& abc) {
    DwzWriter movie(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(kDwzAttrScriptVM);
    movie.SetBackgroundColor(kBackground);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < kPictureH; ++y)
        for (int32_t x = 0; x < kPictureW; ++x) pixels.push_back(PicturePixel(x, y));
    movie.DefineBitsLossless2(kPicture, kPictureW, kPictureH, pixels);
    for (const int32_t x : {kFirstX, kSecondX}) {
        DwzPlacement placed;
        placed.depth = x == kFirstX ? 1 : 2;
        placed.id = kPicture;
        placed.matrix = At(x, kPictureY);
        movie.PlaceObject2(placed);
    }
    movie.DoAbc(0, "main", abc);
    std::vector<uint8_t> symbol = {1, 0, 0, 0, 'M', 'a', 'i', 'n', 0};
    movie.Tag(kTagSymbolClass, symbol);
    movie.ShowFrame();
    return movie.Finish(false);
}

// The bitmap data store of the placed Bitmaps, bottom first.
std::vector<BitmapDataStore*> PlacedStores(CorePlayer* player) {
    std::vector<BitmapDataStore*> stores;
    std::vector<const SObject*> walk = {player->GetDisplayList()->Root()};
    for (size_t i = 0; i < walk.size() && i < 64; ++i) {
        for (const SObject* c = walk[i]->m_bottomChild; c != nullptr; c = c->m_above) {
            walk.push_back(c);
            auto* object = static_cast<DisplayObject*>(c->GetScriptObject());
            auto* bitmap = dynamic_cast<BitmapObject*>(object);
            if (bitmap != nullptr && bitmap->bitmapData() != nullptr) stores.push_back(bitmap->bitmapData()->bitmap());
        }
    }
    return stores;
}

uint32_t StagePixel(const MemoryCanvas& canvas, int32_t x, int32_t y) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, canvas.Bits() + static_cast<size_t>(y) * canvas.RowBytes() + static_cast<size_t>(x) * 4, 4);
    return pixel;
}

TEST(PlacedBitmapSharing, PlacedBitmapsShareTheirCharactersBitsUntilScriptWrites) {
    const CompileResult compiled = compileSources({{"main.zs", kScriptDocument}});
    ASSERT_FALSE(compiled.abc.empty()) << compiled.errorText();
    const std::vector<uint8_t> bytes = PictureMovie(compiled.abc);
    const std::vector<std::string> lines =
        PlayScriptMovie(bytes, [](CorePlayer* player, PlayerZvmCore*, const MemoryCanvas& canvas) {
            const std::vector<BitmapDataStore*> stores = PlacedStores(player);
            ASSERT_EQ(stores.size(), 2u);
            // The first still shows the character's bits (one record: itself and one store); the
            // written one has pixels of its own, reported to the collector.
            ASSERT_NE(stores[0]->SharedBits(), nullptr);
            EXPECT_EQ(stores[0]->SharedBits()->count, 2);
            EXPECT_EQ(stores[0]->ReportedBytes(), 0u);
            EXPECT_EQ(stores[1]->SharedBits(), nullptr);
            EXPECT_EQ(stores[1]->ReportedBytes(), uint64_t{kPictureW * kPictureH * 4});
            for (int32_t y = 0; y < kPictureH; ++y) {
                for (int32_t x = 0; x < kPictureW; ++x) {
                    EXPECT_EQ(StagePixel(canvas, kFirstX + x, kPictureY + y), PicturePixel(x, y)) << x << "," << y;
                    const uint32_t second = x == 2 && y == 1 ? kWritten : PicturePixel(x, y);
                    EXPECT_EQ(StagePixel(canvas, kSecondX + x, kPictureY + y), second) << x << "," << y;
                }
            }
            EXPECT_EQ(StagePixel(canvas, kSecondX + kPictureW, kPictureY), 0xFF000000u | kBackground);
        });
    EXPECT_EQ(lines, (std::vector<std::string>{"2 6 4"}));
}

}  // namespace
