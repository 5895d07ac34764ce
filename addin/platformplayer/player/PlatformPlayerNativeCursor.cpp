// The player's native cursors: bitmap images made into X cursors on the player's window.
#include <iterator>
#include <string>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/MacBundle.h"
#include "platformplayer/cursors/CursorFile.h"
#include "platformplayer/player/NativeCursor.h"
#include "platformplayer/player/PlatformPlayerBase.h"
#include "platformplayer/window/ZV_ZVWindow.h"

namespace {
constexpr uint32_t kOpaqueAlpha = 0xFF000000u;
// The annotation tools' cursor files, from kind 15 on.
constexpr int32_t kFirstAnnotationKind = 15;
constexpr const char* kAnnotationCursorFiles[] = {"Arrow.cur", "cross.cur", "Ellipse.cur",   "Highlighter.cur",
                                                  "Line.cur",  "Pen.cur",   "Rectangle.cur", "Text.cur"};
}  // namespace

bool PlatformPlayerBase::ShowAnnotationCursor(int32_t kind) {
    const int32_t index = kind - kFirstAnnotationKind;
    if (m_window == nullptr || index < 0 || index >= static_cast<int32_t>(std::size(kAnnotationCursorFiles)))
        return false;
    const std::string name = kAnnotationCursorFiles[index];
    Cursor cursor = m_window->NamedImageCursor(name);
    if (cursor == 0) {
        MacBundle* bundle = MacBundle::MainBundle();
        const std::string path = bundle != nullptr ? bundle->FindResource(name, "") : std::string();
        CursorImage image;
        std::string error = "cursor file missing";
        if (path.empty() || !CursorFile::ReadFile(path, &image, &error)) {
            PlayerTrace("Cursor %s not shown: %s\n", name.c_str(), error.c_str());
            return false;
        }
        const std::vector<uint32_t> pixels = image.Premultiplied();
        cursor = m_window->MakeNamedImageCursor(name, pixels.data(), image.width, image.height, image.hotSpotX,
                                                image.hotSpotY);
        if (cursor == 0) return false;
    }
    m_window->SetImageCursor(cursor);
    return true;
}

NativeCursor* PlatformPlayerBase::CreateNativeCursor(int32_t hotSpotX, int32_t hotSpotY, BitmapDataStore* bitmap) {
    if (bitmap == nullptr) return nullptr;
    if (bitmap->SharedBits() != nullptr) bitmap->ResolveSharedBits();
    PixelCanvas* canvas = bitmap->HasContent() ? bitmap->Canvas() : nullptr;
    if (canvas == nullptr) return nullptr;
    auto* cursor = new NativeCursor{hotSpotX, hotSpotY, {}, 0, nullptr};
    // An opaque bitmap's fourth byte is not alpha; pixels beyond a smaller bitmap stay clear.
    const uint32_t alpha = bitmap->IsTransparent() ? 0 : kOpaqueAlpha;
    const int32_t width = bitmap->GetWidth(), height = bitmap->GetHeight();
    cursor->argb.assign(static_cast<size_t>(NativeCursor::kSide) * NativeCursor::kSide, 0);
    for (int32_t y = 0; y < NativeCursor::kSide && y < height; ++y)
        for (int32_t x = 0; x < NativeCursor::kSide && x < width; ++x)
            cursor->argb[static_cast<size_t>(y) * NativeCursor::kSide + static_cast<size_t>(x)] =
                canvas->Pixel(x, y) | alpha;
    m_nativeCursors.insert(cursor);
    return cursor;
}

void PlatformPlayerBase::SetNativeCursor(NativeCursor* cursor) {
    if (cursor == nullptr || m_nativeCursors.count(cursor) == 0) return;
    if (customCursorActive && cursor == m_currentNativeCursor) return;
    m_currentNativeCursor = cursor;
    if (m_window == nullptr) return;
    if (cursor->cursor == 0) {
        cursor->cursor = m_window->MakeImageCursor(cursor->argb.data(), NativeCursor::kSide, NativeCursor::kSide,
                                                   cursor->hotSpotX, cursor->hotSpotY);
        if (cursor->cursor == 0) return;
        cursor->window = m_window;
    }
    m_window->SetImageCursor(cursor->cursor);
}

void PlatformPlayerBase::ReleaseNativeCursor(NativeCursor* cursor) {
    if (cursor == nullptr || m_nativeCursors.erase(cursor) == 0) return;
    if (cursor == m_currentNativeCursor) m_currentNativeCursor = nullptr;
    if (cursor->cursor != 0 && cursor->window != nullptr) cursor->window->FreeImageCursor(cursor->cursor);
    delete cursor;
}

void PlatformPlayerBase::FreeNativeCursorsOf(ZV_ZVWindow* window) {
    if (window == nullptr) return;
    for (NativeCursor* cursor : m_nativeCursors) {
        if (cursor->window != window) continue;
        if (cursor->cursor != 0) window->FreeImageCursor(cursor->cursor);
        cursor->cursor = 0;
        cursor->window = nullptr;
    }
    // The next request shows the cursor again on the new window.
    m_currentNativeCursor = nullptr;
}

void PlatformPlayerBase::DeleteNativeCursors() {
    // X cursors left go with the display connection: the window may be gone by now.
    for (NativeCursor* cursor : m_nativeCursors) delete cursor;
    m_nativeCursors.clear();
    m_currentNativeCursor = nullptr;
}
