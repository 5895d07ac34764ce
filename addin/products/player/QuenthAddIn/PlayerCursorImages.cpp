#include "products/player/QuenthAddIn/PlayerCursorImages.h"

#include "platformplayer/player/NativeCursor.h"
#include "zvmglue/display/ImageGlue.h"

void* PlayerCursorImages::MakeImage(BitmapDataObject* bitmap, int32_t hotSpotX, int32_t hotSpotY) {
    if (m_player == nullptr || bitmap == nullptr) return nullptr;
    return m_player->CreateNativeCursor(hotSpotX, hotSpotY, bitmap->bitmap());
}

void PlayerCursorImages::ShowImage(void* image, int32_t /*frame*/) {
    m_shown = image;
    if (m_player != nullptr && image != nullptr) m_player->SetNativeCursor(static_cast<NativeCursor*>(image));
}

void PlayerCursorImages::FreeImage(void* image) {
    if (image == m_shown) m_shown = nullptr;
    if (m_player != nullptr) m_player->ReleaseNativeCursor(static_cast<NativeCursor*>(image));
}

void PlayerCursorImages::RefreshCursor() {
    if (m_player != nullptr) m_player->UpdateCursor();
}

bool PlayerCursorImages::Apply() {
    CustomCursor* current = m_manager != nullptr ? m_manager->current() : nullptr;
    return current != nullptr && current->GetFrame(false, true) != nullptr;
}
