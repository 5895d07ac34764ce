// Shape and button definitions from arbitrary bytes, loaded in a movie, drawn by the display
// list and hit at a few points, with a bitmap that bitmap fills may name: malformed fill
// styles, shape records and button records end quietly, never read outside the movie.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzStage.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/player/PlayerHooks.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/GraphicsDataCollection.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr uint16_t kBitmapId = 7;

}  // namespace

// The first byte chooses the definition (even: a shape, odd: a button over a valid shape); the
// rest is the definition's body after its id (and bounds, for a shape).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool button = (data[0] & 1) != 0;
    // Bit 2: the shape is a DefineShape4 (its edge bounds the same rectangle; the body starts
    // with its flags byte).
    const bool shape4 = (data[0] & 4) != 0;
    std::vector<uint8_t> rest(data + 1, data + size);
    DwzWriter movie(8, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(0);
    // Bitmap fill styles may name this bitmap (4 x 4, one translucent pixel).
    std::vector<uint32_t> pixels(16, 0xFF2080C0u);
    pixels[5] = 0x80402000u;
    movie.DefineBitsLossless2(kBitmapId, 4, 4, pixels);
    DwzBitWriter body;
    if (button) {
        DwzShapeWriter square(kTagDefineShape3);
        square.AddSolidFill(0xFF804020u);
        square.MoveTo(0, 0);
        square.SetFill0(1);
        square.LineTo(400, 0);
        square.LineTo(400, 400);
        square.LineTo(0, 0);
        movie.DefineShape(kTagDefineShape3, 2, SRECT{0, 400, 0, 400}, square);
        body.PutU16(1);
        body.PutBytes(rest);
        movie.Tag(kTagDefineButton2, body.Take());
    } else {
        body.PutU16(1);
        body.PutRect(SRECT{0, kWidth * 20, 0, kHeight * 20});
        if (shape4) body.PutRect(SRECT{0, kWidth * 20, 0, kHeight * 20});
        body.PutBytes(rest);
        movie.Tag(shape4 ? kTagDefineShape4 : kTagDefineShape3, body.Take());
    }
    GeomMatrix at;
    at.a = at.d = 0x10000;
    at.tx = 40;
    movie.PlaceObject2(1, 1, &at, nullptr, nullptr);
    movie.ShowFrame();
    const std::vector<uint8_t> bytes = movie.Finish(false);

    InstallPlayerHooks();
    FuzzStage stage(bytes, 8, kWidth, kHeight);
    stage.ProbeHits(true);
    // The shape's records read back as readGraphicsData reads them.
    if (SObject* placed = stage.display.Root()->FindChild(1)) {
        std::vector<SBitmap*> bitmaps;
        GraphicsDataCollection::Collect(placed, false, &bitmaps);
        GraphicsDataCollection::End(placed);
    }
    // Bit 1 of the first byte: the objects drawn again, each through a scale-9 grid inside its
    // bounds, stretched by the second byte (mirrored when its top bit is set).
    if ((data[0] & 2) != 0 && size >= 2) {
        const double stretch = ((data[1] & 0x7F) + 1) / 16.0 * ((data[1] & 0x80) != 0 ? -1 : 1);
        struct Grids {
            static void Set(SObject* o, double stretch, int32_t depth) {
                for (; o != nullptr && depth < 4; o = o->m_above) {
                    SRECT bounds;
                    DisplayBounds::GetBounds(o, true, &bounds);
                    if (o->m_character != nullptr && !SRECT::IsEmpty(bounds)) {
                        const int32_t w = (bounds.xmax - bounds.xmin) / 4, h = (bounds.ymax - bounds.ymin) / 4;
                        SObjectAuxiliaryData::SetScale9Grid(
                            o, SRECT{bounds.xmin + w, bounds.xmax - w, bounds.ymin + h, bounds.ymax - h});
                        o->m_matrix.kind = GeomMatrix::kFloat;
                        o->m_matrix.Set(stretch, 0, 0, 1 / stretch, 40, 0);
                        o->Modify(SObject::kChangedDrawing);
                    }
                    Set(o->m_bottomChild, stretch, depth + 1);
                }
            }
        };
        Grids::Set(stage.display.Root(), stretch, 0);
        stage.renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
        stage.ProbeHits(true);
    }
    return 0;
}
