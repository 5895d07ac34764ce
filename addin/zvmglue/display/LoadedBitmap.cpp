#include "zvmglue/display/LoadedBitmap.h"

#include <memory>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/player/LoadedImage.h"
#include "core/sobject/SBitmap.h"
#include "core/splay/ScriptPlayer.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace zvmglue {

BitmapDataStore* DecodeLoadedImage(CorePlayer* player, const uint8_t* bytes, size_t length, uint16_t deblocking) {
    if (bytes == nullptr || length == 0 || length > static_cast<size_t>(INT32_MAX)) return nullptr;
    const auto size = static_cast<int32_t>(length);
    const bool opaque = ScriptPlayer::SniffContent(bytes, size) == kContentJpeg;
    std::unique_ptr<SBitmap> pixels = LoadedImage::Decode(player, bytes, size, deblocking);
    if (pixels == nullptr) return nullptr;
    const int32_t width = pixels->GetWidth();
    const int32_t height = pixels->GetHeight();
    std::unique_ptr<PixelCanvas> canvas = PixelCanvas::Create(width, height, opaque ? 0 : 1);
    if (canvas == nullptr) return nullptr;
    // Both hold premultiplied colour; the decoders' formats (indexed, 5-5-5, 32-bit) are read
    // through the bitmap's own fetch.
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint16_t lanes[4];  // blue, green, red, alpha
            pixels->FetchPixel(x, y, lanes);
            const uint32_t alpha = opaque ? 0xFFu : lanes[3] & 0xFFu;
            canvas->SetPixel(x, y,
                             alpha << 24 | (lanes[2] & 0xFFu) << 16 | (lanes[1] & 0xFFu) << 8 | (lanes[0] & 0xFFu));
        }
    }
    auto* store = new BitmapDataStore();
    store->InitWithCanvas(canvas.get());
    if (!store->HasContent()) {
        delete store;
        return nullptr;
    }
    return store;
}

DisplayObject* MakeLoadedBitmap(PlayerZvmCore* host, const uint8_t* bytes, size_t length, uint16_t deblocking) {
    // The holder first, so that a script error while it is made leaves no store behind; the
    // decode runs no script code and keeps nothing with a destructor past its return.
    ClassClosure* datas = host->GetPlayerClass(kBitmapDataClassId);
    Atom dataArgs[3] = {datas->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(1)};
    auto* data = static_cast<BitmapDataObject*>(static_cast<ZvmObject*>(atomPtr(datas->construct(2, dataArgs))));
    BitmapDataStore* store = DecodeLoadedImage(host->player(), bytes, length, deblocking);
    if (store == nullptr) return nullptr;
    data->SetBitmap(store);
    ClassClosure* bitmaps = host->GetPlayerClass(kBitmapClassId);
    Atom bitmapArgs[2] = {bitmaps->toAtom(), data->toAtom()};
    return DisplayObject::FromObject(static_cast<ZvmObject*>(atomPtr(bitmaps->construct(1, bitmapArgs))));
}

}  // namespace zvmglue
