// Graphics.readGraphicsData's native half: the display list's records of a node's drawing (see
// GraphicsDataCollection), which display.zs turns into graphics-data objects; bitmap fills get
// copies of their pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/SPOINT.h"
#include "core/Security/SecurityContext.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/BitmapPixelOps.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/raster/Gradient.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/GraphicsDataCollection.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/GraphicsGlue.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglueNatives.h"

namespace {

// A new BitmapData holding the pixels (premultiplied lanes in, unpremultiplied ARGB out).
BitmapDataObject* CopyBitmap(ZvmCore* core, SBitmap* pixels, int32_t version) {
    const int32_t w = pixels->GetWidth();
    const int32_t h = pixels->GetHeight();
    auto* store = new BitmapDataStore();
    store->InitWithSize(w, h, true, 0, version);
    if (!store->HasContent()) {
        delete store;
        return nullptr;
    }
    PixelCanvas* canvas = store->Canvas();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint16_t lanes[4] = {};
            pixels->FetchPixel(x, y, lanes);
            const uint32_t a = std::min<uint32_t>(lanes[3], 255);
            auto plain = [a](uint32_t c) { return a == 0 ? 0u : std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
            BitmapPixelOps::SetPixel32(canvas, x, y,
                                       a << 24 | plain(lanes[2]) << 16 | plain(lanes[1]) << 8 | plain(lanes[0]));
        }
    }
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kBitmapDataClassId);
    if (cls == nullptr) {
        delete store;
        return nullptr;
    }
    Atom argv[3] = {cls->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(1)};
    auto* copy = static_cast<BitmapDataObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(2, argv))));
    copy->SetBitmap(store);
    return copy;
}

// Whether the reader's content may read the target's drawing.
bool MayRead(const SObject* reader, const SObject* target) {
    const auto* from = static_cast<const DisplayObject*>(reader->GetScriptObject());
    const auto* to = static_cast<const DisplayObject*>(target->GetScriptObject());
    if (from == nullptr || to == nullptr) return false;
    return SecurityContext::CanAccess(from->GetSecurityContext(), to->GetSecurityContext());
}

}  // namespace

namespace zvmglue {

ScriptObject* Graphics__drawingRecords(ZvmCore* core, ScriptObject* self, bool recurse, ScriptObject* bitmapsOut) {
    auto* graphics = reinterpret_cast<GraphicsObject*>(self);
    zvm::OpenTelemetrySpan span;
    CorePlayer* player = PlayerCoreOf(core)->player();
    span.Begin(player != nullptr ? player->telemetry : nullptr);
    Toplevel* top = graphics->toplevel();
    ArrayObject* records = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    std::vector<SBitmap*> bitmaps;
    SObject* node = graphics->Node();
    for (double v : GraphicsDataCollection::Collect(node, recurse, &bitmaps)) records->push(core->doubleToAtom(v));
    GraphicsDataCollection::End(node);
    // Each bitmap fill gets a BitmapData of its own copy of the pixels (null when none can be made).
    auto* copies = reinterpret_cast<ArrayObject*>(bitmapsOut);
    for (SBitmap* pixels : bitmaps) {
        BitmapDataObject* copy = CopyBitmap(core, pixels, node != nullptr ? node->GetDwzVersion() : 0);
        copies->push(copy != nullptr ? copy->toAtom() : kNullAtom);
    }
    span.End(".as.readGraphicsData");
    return reinterpret_cast<ScriptObject*>(records);
}

}  // namespace zvmglue

void InstallDrawingReadChecks() { DisplaySetters::s_hooks.mayReadDrawing = MayRead; }
