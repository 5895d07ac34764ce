#include "core/bmpfilters/BitmapDrawer.h"

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"

bool DrawBitmapDataFast(BitmapDataStore* target, const BitmapDataStore& source, const DrawTransform& how,
                        const SRECT& clip) {
    PixelCanvas* from = source.Canvas();
    PixelCanvas* to = target != nullptr ? target->Canvas() : nullptr;
    if (from == nullptr || to == nullptr || !how.IsPlainCopy()) return false;
    const SRECT whole = from->Bounds();
    if (!(clip == whole)) return false;
    BlitSource blit;
    blit.Attach(from);
    SRECT changed = MakeRect(0, 0, 0, 0);
    blit.CopyTo(to, whole, SPOINT{0, 0}, nullptr, nullptr, false, &changed);
    blit.Release();
    if (changed.xmax > changed.xmin && changed.ymax > changed.ymin) target->InvalidateRect(changed);
    return true;
}
