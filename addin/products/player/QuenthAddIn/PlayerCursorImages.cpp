#include "products/player/QuenthAddIn/PlayerCursorImages.h"

namespace {
// One frame of a registered cursor: known by its address only.
struct CursorFrame {
    int32_t hotSpotX;
    int32_t hotSpotY;
};
}  // namespace

void* PlayerCursorImages::MakeImage(BitmapDataObject* /*bitmap*/, int32_t hotSpotX, int32_t hotSpotY) {
    return new CursorFrame{hotSpotX, hotSpotY};
}

void PlayerCursorImages::ShowImage(void* image, int32_t /*frame*/) { m_shown = image; }

void PlayerCursorImages::FreeImage(void* image) {
    if (image == m_shown) m_shown = nullptr;
    delete static_cast<CursorFrame*>(image);
}
