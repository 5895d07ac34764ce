#pragma once
// The script cursor manager's images in the program: each frame of a registered cursor keeps a
// copy of its bitmap's pixels (the bitmap may change or go after the registration), made into an X
// cursor on the player's window the first time it is shown there. The player applies the current
// frame whenever it asks for the bitmap cursor (kind 14); a refresh of an animated cursor asks
// the player again. Main thread only.
#include <X11/Xlib.h>

#include <cstdint>
#include <set>
#include <vector>

#include "platformplayer/player/PlatformPlayerBase.h"
#include "zvmglue/events/MouseGlue.h"

class PlayerCursorImages final : public CursorInterface, public PlatformBitmapCursor {
public:
    // One frame: premultiplied ARGB rows of its width, the hot spot, and its X cursor (0 until
    // made).
    struct Frame {
        int32_t width = 0;
        int32_t height = 0;
        int32_t hotSpotX = 0;
        int32_t hotSpotY = 0;
        std::vector<uint32_t> argb;
        Cursor cursor = 0;
    };

    explicit PlayerCursorImages(PlatformPlayerBase* player) : m_player(player) {}
    ~PlayerCursorImages() override;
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
    void WindowGoing(ZV_ZVWindow* window) override;

private:
    PlatformPlayerBase* m_player;
    MouseCursorManager* m_manager = nullptr;
    void* m_shown = nullptr;
    std::set<Frame*> m_frames;
    // The window the frames' X cursors were made on.
    ZV_ZVWindow* m_cursorWindow = nullptr;
};
