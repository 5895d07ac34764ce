#pragma once
// The script cursor manager's images in the program: each frame of a registered cursor is one of
// the player's native cursors, a copy of its bitmap's top-left 32 x 32 pixels made when the
// cursor is registered (the bitmap may change or go after), shown as an X cursor over the player's
// window. The player applies the current frame whenever it asks for the bitmap cursor (kind 14);
// a refresh of an animated cursor asks the player again. Main thread only.
#include <cstdint>

#include "platformplayer/player/PlatformPlayerBase.h"
#include "zvmglue/events/MouseGlue.h"

class PlayerCursorImages final : public CursorInterface, public PlatformBitmapCursor {
public:
    explicit PlayerCursorImages(PlatformPlayerBase* player) : m_player(player) {}
    PlayerCursorImages(const PlayerCursorImages&) = delete;
    PlayerCursorImages& operator=(const PlayerCursorImages&) = delete;

    // The manager whose current cursor Apply shows (made after this object, which it uses).
    void SetManager(MouseCursorManager* manager) { m_manager = manager; }

    // Null for a bitmap without pixels: its frame shows nothing.
    void* MakeImage(BitmapDataObject* bitmap, int32_t hotSpotX, int32_t hotSpotY) override;
    void ShowImage(void* image, int32_t frame) override;
    void FreeImage(void* image) override;
    void* ShownImage() override { return m_shown; }
    void RefreshCursor() override;

    bool Apply() override;

private:
    PlatformPlayerBase* m_player;
    MouseCursorManager* m_manager = nullptr;
    void* m_shown = nullptr;
};
