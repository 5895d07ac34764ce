// A placement's filter list from arbitrary bytes, in a movie the player plays with the placement
// settings installed: a sprite placed with the list, moved with a blend mode and the cache flag,
// an opaque background for some, drawn through its surface and hit at a few points, then given a
// scroll rectangle that moves, and for some masked by the button drawn through its own pixels. Lists the tag reader
// refuses place nothing; what it takes is read by the filters' reader from the tag's own bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/FilterList.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/player/PlayerHooks.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr uint16_t kShape = 1, kSprite = 2, kButton = 3;
constexpr int32_t kBlendModes = 15;
// Filters beyond these cost seconds a frame; their pixels are the filter fuzzer's.
constexpr double kMaxBlur = 24;
constexpr int32_t kMaxPasses = 3;
constexpr int64_t kMaxWeights = 81;
// A shadow moved farther than the stage is wide makes planes thousands of pixels long.
constexpr double kMaxDistance = 64;

bool Cheap(const uint8_t* data, size_t size) {
    FilterList list;
    SParser p;
    p.Attach(data, 0, static_cast<int32_t>(size));
    list.ReadFromParser(&p);
    for (const BitmapFilter* f = list.head; f != nullptr; f = f->next) {
        if (auto* blur = dynamic_cast<const BlurBitmapFilter*>(f);
            blur != nullptr && (blur->blurX > kMaxBlur || blur->blurY > kMaxBlur || blur->quality > kMaxPasses))
            return false;
        if (auto* shadow = dynamic_cast<const ShadowBitmapFilter*>(f);
            shadow != nullptr && (shadow->blurX > kMaxBlur || shadow->blurY > kMaxBlur ||
                                  shadow->quality > kMaxPasses || !(std::fabs(shadow->distance) <= kMaxDistance)))
            return false;
        if (auto* c = dynamic_cast<const ConvolutionBitmapFilter*>(f);
            c != nullptr && int64_t{c->matrixX} * c->matrixY > kMaxWeights)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096 || !Cheap(data, size)) return 0;
    DwzWriter movie(10, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(0);
    DwzShapeWriter square(kTagDefineShape3);
    square.AddSolidFill(0xC0804020u);
    square.MoveTo(0, 0);
    square.SetFill0(1);
    square.LineTo(400, 0);
    square.LineTo(400, 300);
    square.LineTo(0, 0);
    movie.DefineShape(kTagDefineShape3, kShape, SRECT{0, 400, 0, 300}, square);
    DwzWriter sprite(10, SRECT{}, 0);
    sprite.PlaceObject2(1, kShape, nullptr, nullptr, nullptr);
    sprite.ShowFrame();
    movie.DefineSprite(kSprite, sprite);
    // The list is the tag's last field: whatever follows it in the input lies inside the tag.
    DwzBitWriter placed;
    placed.PutU8(kPlaceHasCharacter | kPlaceHasMatrix);
    placed.PutU8(kPlaceHasFilterList);
    placed.PutU16(1);
    placed.PutU16(kSprite);
    GeomMatrix at;
    at.a = at.d = 0x10000;
    at.tx = 300, at.ty = 200;
    placed.PutMatrix(at);
    placed.PutBytes(std::vector<uint8_t>(data, data + size));
    movie.Tag(kTagPlaceObject3, placed.Take());
    DwzPlacement move;
    move.depth = 1;
    move.move = true;
    move.blendMode = static_cast<int32_t>(size % kBlendModes);
    move.cacheAsBitmap = (size & 1) != 0;
    if ((size & 2) != 0) move.opaqueBackground = static_cast<uint32_t>(size * 2654435761u);
    movie.PlaceObject2(move);
    // A button whose up record carries the same bytes as its filter list, then a blend mode.
    DwzBitWriter button;
    button.PutU16(kButton);
    button.PutU8(0);   // flags
    button.PutU16(0);  // no conditions
    button.PutU8(kButtonStateUp | kButtonStateHitTest | kButtonHasFilterList | kButtonHasBlendMode);
    button.PutU16(kShape);
    button.PutU16(1);
    button.PutMatrix(at);
    button.PutColorTransform(ColorTransformRecord{}, true);
    button.PutBytes(std::vector<uint8_t>(data, data + size));
    button.PutU8(static_cast<uint8_t>(size % kBlendModes));
    button.PutU8(0);  // end of the records
    movie.Tag(kTagDefineButton2, button.Take());
    movie.PlaceObject2(2, kButton, nullptr, nullptr, nullptr);
    movie.ShowFrame();
    const std::vector<uint8_t> bytes = movie.Finish(false);

    {
        InstallPlayerHooks();
        CorePlayer player;
        DisplayList display(&player);
        ScriptPlayer script(&player);
        script.SetDisplayList(&display, true);
        script.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
        script.FinishData();
        script.SetDataComplete(true, 10);
        display.SetCamera(SRECT{0, kWidth * 20, 0, kHeight * 20}, SRECT{0, kWidth, 0, kHeight}, 2,
                          DisplayList::kShowAll);
        MemoryCanvas canvas;
        canvas.Allocate(kWidth, kHeight);
        DisplayRenderer renderer(&display);
        renderer.UpdateScreen(&canvas, 0xFFFFFF);
        for (int32_t p = 0; p < 3; ++p) (void)display.FindObjectAtPoint(SPOINT{40 + p * 60, 30 + p * 50});
        // Then a scroll rectangle from the input's last bytes, scrolled twice (by whole pixels
        // and not), each drawn and hit.
        if (SObject* placedSprite = display.Root()->FindChild(1); placedSprite != nullptr && size >= 4) {
            const uint8_t* tail = data + size - 4;
            CachedDisplaySurface* surface = CachedDisplaySurface::Attach(placedSprite);
            const int32_t w = (tail[2] - 64) * 10, h = (tail[3] - 64) * 10;
            for (int32_t step = 0; step < 3; ++step) {
                surface->SetScrollRect(placedSprite, true, (static_cast<int8_t>(tail[0]) + step * 20) * 10,
                                       (static_cast<int8_t>(tail[1]) - step * 7) * 10, w, h);
                renderer.UpdateScreen(&canvas, 0xFFFFFF);
                (void)display.FindObjectAtPoint(SPOINT{300 + step * 40, 250});
                // Then turned, its background (when it has one) a turned box.
                if (step == 1) {
                    const int32_t tx = placedSprite->m_matrix.tx, ty = placedSprite->m_matrix.ty;
                    GeomMatrix::SetRotationFloat(&placedSprite->m_matrix, static_cast<float>(tail[3]) * 1.5f);
                    placedSprite->m_matrix.tx = tx, placedSprite->m_matrix.ty = ty;
                    placedSprite->Modify(SObject::kChangedDrawing);
                }
            }
            surface->SetScrollRect(placedSprite, false, 0, 0, 0, 0);
            renderer.UpdateScreen(&canvas, 0xFFFFFF);
            // The button, cached, as the sprite's mask: the sprite through the button's alpha.
            if (SObject* button = display.Root()->FindChild(2); button != nullptr && (tail[0] & 1) != 0) {
                CachedDisplaySurface::Attach(button)->SetCacheAsBitmap(button, true);
                DisplaySetters::SetMask(placedSprite, button);
                renderer.UpdateScreen(&canvas, 0xFFFFFF);
                button->m_matrix.tx += 45;
                button->Modify(SObject::kChangedDrawing);
                renderer.UpdateScreen(&canvas, 0xFFFFFF);
                (void)display.FindObjectAtPoint(SPOINT{300, 250});
            }
        }
    }
    return 0;
}
