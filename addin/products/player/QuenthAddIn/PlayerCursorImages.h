#pragma once
// The script cursor manager's images in the program. The window draws the system cursors itself
// (PlatformPlayerBase::SetCursor); a registered bitmap cursor is kept as a frame token and selected,
// but its pixels are not made into an X cursor yet: while it is chosen the pointer keeps its shape.
#include <cstdint>

#include "zvmglue/events/MouseGlue.h"

class PlayerCursorImages final : public CursorInterface {
public:
    void* MakeImage(BitmapDataObject* bitmap, int32_t hotSpotX, int32_t hotSpotY) override;
    void ShowImage(void* image, int32_t frame) override;
    void FreeImage(void* image) override;
    void* ShownImage() override { return m_shown; }
    void RefreshCursor() override {}

private:
    void* m_shown = nullptr;
};
