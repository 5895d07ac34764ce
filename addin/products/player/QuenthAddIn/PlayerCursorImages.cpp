#include "products/player/QuenthAddIn/PlayerCursorImages.h"

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "platformplayer/window/ZV_ZVWindow.h"
#include "zvmglue/display/ImageGlue.h"

namespace {
constexpr uint32_t kOpaqueAlpha = 0xFF000000u;
}  // namespace

PlayerCursorImages::~PlayerCursorImages() {
    if (m_cursorWindow != nullptr) WindowGoing(m_cursorWindow);
    for (Frame* frame : m_frames) delete frame;
}

void* PlayerCursorImages::MakeImage(BitmapDataObject* bitmap, int32_t hotSpotX, int32_t hotSpotY) {
    BitmapDataStore* store = bitmap != nullptr ? bitmap->bitmap() : nullptr;
    PixelCanvas* canvas = store != nullptr && store->HasContent() ? store->Canvas() : nullptr;
    if (canvas == nullptr) return nullptr;
    auto* frame = new Frame{store->GetWidth(), store->GetHeight(), hotSpotX, hotSpotY, {}, 0};
    // An opaque bitmap's fourth byte is not alpha.
    const uint32_t alpha = store->IsTransparent() ? 0 : kOpaqueAlpha;
    frame->argb.reserve(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height));
    for (int32_t y = 0; y < frame->height; ++y)
        for (int32_t x = 0; x < frame->width; ++x) frame->argb.push_back(canvas->Pixel(x, y) | alpha);
    m_frames.insert(frame);
    return frame;
}

void PlayerCursorImages::ShowImage(void* image, int32_t /*frame*/) {
    m_shown = image;
    auto* frame = static_cast<Frame*>(image);
    ZV_ZVWindow* window = m_player != nullptr ? m_player->GetPlatformWindow() : nullptr;
    if (frame == nullptr || window == nullptr) return;
    if (m_cursorWindow != nullptr && m_cursorWindow != window) WindowGoing(m_cursorWindow);
    if (frame->cursor == 0) {
        frame->cursor =
            window->MakeImageCursor(frame->argb.data(), frame->width, frame->height, frame->hotSpotX, frame->hotSpotY);
        if (frame->cursor == 0) return;
        m_cursorWindow = window;
    }
    window->SetImageCursor(frame->cursor);
}

void PlayerCursorImages::FreeImage(void* image) {
    auto* frame = static_cast<Frame*>(image);
    if (image == m_shown) m_shown = nullptr;
    if (frame == nullptr || m_frames.erase(frame) == 0) return;
    if (frame->cursor != 0 && m_cursorWindow != nullptr) m_cursorWindow->FreeImageCursor(frame->cursor);
    delete frame;
}

void PlayerCursorImages::RefreshCursor() {
    if (m_player != nullptr) m_player->UpdateCursor();
}

bool PlayerCursorImages::Apply() {
    CustomCursor* current = m_manager != nullptr ? m_manager->current() : nullptr;
    return current != nullptr && current->GetFrame(false, true) != nullptr;
}

void PlayerCursorImages::WindowGoing(ZV_ZVWindow* window) {
    if (window != m_cursorWindow) return;
    for (Frame* frame : m_frames) {
        if (frame->cursor != 0) window->FreeImageCursor(frame->cursor);
        frame->cursor = 0;
    }
    m_cursorWindow = nullptr;
}
