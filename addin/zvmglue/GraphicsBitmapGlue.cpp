// Graphics' bitmap fills and strokes: the bitmap data's pixels bound to the owner's node and the
// fill's matrix (bitmap pixels to twips) recorded in the owner's drawing command list.
#include <cmath>
#include <memory>

#include "core/GeomMatrix.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/SObject.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/BitmapArguments.h"
#include "zvmglue/BitmapObjectGlue.h"
#include "zvmglue/GraphicsGlue.h"
#include "zvmglue/ImageGlue.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglueNatives.h"

namespace {

constexpr double kTwipsPerPixel = 20;

void BitmapFill(ZvmCore* core, ScriptObject* self, ScriptObject* bitmap, ThunkAtom matrixAtom, bool repeat, bool smooth,
                bool isLineStyle) {
    auto* graphics = reinterpret_cast<GraphicsObject*>(self);
    PlayerToplevel* toplevel = PlayerToplevelOf(graphics->toplevel());
    toplevel->CheckNullArgument(bitmap != nullptr ? reinterpret_cast<ZvmObject*>(bitmap)->toAtom() : kNullAtom,
                                "bitmap");
    BitmapDataObject* data = BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(bitmap));
    if (data == nullptr || data->bitmap() == nullptr || !data->bitmap()->HasContent())
        toplevel->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, BitmapDataObject::kInvalidBitmapError);
    // Bitmap pixels to twips: twenty a pixel, then the script's matrix with its place in twips.
    GeomMatrix matrix;
    matrix.kind = GeomMatrix::kFloat;
    matrix.Set(kTwipsPerPixel, 0, 0, kTwipsPerPixel, 0, 0);
    if (atomKind(matrixAtom) == kObjectType && !atomIsNull(matrixAtom)) {
        auto* m = static_cast<ZvmObject*>(atomPtr(matrixAtom));
        auto scaled = [&](const char* name) {
            const double v = BitmapNumberProperty(core, m, name) * kTwipsPerPixel;
            return std::isfinite(v) ? v : 0.0;
        };
        const double a = scaled("a"), b = scaled("b"), c = scaled("c"), d = scaled("d");
        matrix.Set(a, b, c, d, TruncateToInt32(BitmapNumberProperty(core, m, "tx") * kTwipsPerPixel),
                   TruncateToInt32(BitmapNumberProperty(core, m, "ty") * kTwipsPerPixel));
    }
    SObject* node = graphics->Node();
    if (node == nullptr) return;
    DrawingCommandList* list = DrawingCommandList::Ensure(node);
    auto pixels = std::make_unique<ShownBitmap>(node);
    pixels->Show(data->bitmap());
    list->BeginBitmapFill(node, std::move(pixels), matrix, !repeat, smooth, isLineStyle);
}

}  // namespace

namespace zvmglue {

void Graphics_beginBitmapFill(ZvmCore* core, ScriptObject* self, ScriptObject* bitmap, ThunkAtom matrix, bool repeat,
                              bool smooth) {
    BitmapFill(core, self, bitmap, matrix, repeat, smooth, false);
}

void Graphics_lineBitmapStyle(ZvmCore* core, ScriptObject* self, ScriptObject* bitmap, ThunkAtom matrix, bool repeat,
                              bool smooth) {
    BitmapFill(core, self, bitmap, matrix, repeat, smooth, true);
}

}  // namespace zvmglue
