#pragma once
// A cursor image the player made from a bitmap: the bitmap's top-left 32 x 32 pixels (transparent
// where the bitmap is smaller) and its hot spot, made into an X cursor on the window it is first
// shown over. Made and released by the player (CreateNativeCursor, ReleaseNativeCursor).
#include <X11/X.h>

#include <cstdint>
#include <vector>

class ZV_ZVWindow;

struct NativeCursor {
    static constexpr int32_t kSide = 32;

    int32_t hotSpotX = 0;
    int32_t hotSpotY = 0;
    // Premultiplied ARGB, kSide rows of kSide pixels, the top row first.
    std::vector<uint32_t> argb;
    // The X cursor and the window it was made on (0 and null until shown).
    Cursor cursor = 0;
    ZV_ZVWindow* window = nullptr;
};
