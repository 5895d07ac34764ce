#include "products/player/osx/window/PlayerWindowInput.h"

#include "core/CorePlayer.h"
#include "core/View.h"

void InstallPlayerWindowInput() {
    View::s_input.pointer = [](CorePlayer* player, int32_t kind, int32_t x, int32_t y, int32_t clickCount) {
        return player->HandlePointerEvent(kind, x, y, clickCount);
    };
    View::s_input.wheel = [](CorePlayer* player, int32_t delta, int32_t x, int32_t y) {
        return player->HandleMouseWheel(delta, x, y);
    };
}
