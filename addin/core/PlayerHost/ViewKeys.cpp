// The View's keyboard input: key downs and ups counted, key presses through buttons, clipboard
// commands, focus navigation and text, in that order.
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "vm/memory/PlayerTelemetry.h"

bool View::EnterPlayer() {
    if (m_player == nullptr || m_player->shutDown() || m_player->tornDown) return false;
    if (m_player->ShouldAbort()) {
        m_player->AbortPlayer();
        return false;
    }
    return true;
}

bool View::OnKeyDown(PlatformKeyEvent& key, bool* suppress) {
    if (suppress != nullptr) *suppress = true;
    m_keyDownPrevented = false;
    ++m_pendingKeyDowns;
    if (!EnterPlayer()) return false;
    const zvm::TelemetrySpan timed(m_player->telemetry, ".player.key.down");
    m_savedKeyLocation = key.value;
    bool prevented = false;
    const bool handled = s_keys.key != nullptr && s_keys.key(m_player, key, true, &prevented);
    m_keyDownPrevented = prevented;
    if (suppress != nullptr) *suppress = m_keyDownPrevented;
    return handled;
}

bool View::OnKeyUp(PlatformKeyEvent& key) {
    if (!EnterPlayer()) return false;
    // A release whose press went elsewhere (newer content) is not delivered.
    if (m_player->GetCurrentDwzVersion() >= 8 && m_pendingKeyDowns <= 0) return false;
    --m_pendingKeyDowns;
    const zvm::TelemetrySpan timed(m_player->telemetry, ".player.key.up");
    // The release carries the location its press had.
    key.value = m_savedKeyLocation;
    bool prevented = false;
    m_player->inKeyUp = true;
    const bool heard = s_keys.key != nullptr && s_keys.key(m_player, key, false, &prevented);
    if (m_player != nullptr) m_player->inKeyUp = false;
    return heard;
}

bool View::OnKeyPress(PlatformKeyEvent& key, bool force, int32_t* out) {
    if (m_keyDownPrevented) {
        m_keyDownPrevented = false;
        if (!force) return false;
    }
    if (out != nullptr) *out = 0;
    if (!EnterPlayer()) return false;
    const zvm::TelemetrySpan timed(m_player->telemetry, ".player.key.press");
    if (s_keys.pressActions != nullptr && s_keys.pressActions(m_player, key)) return true;
    if (s_keys.clipboardCommand != nullptr && s_keys.clipboardCommand(m_player, key)) return true;
    if (HandleFocusNavigationKey(key, out)) return true;
    if (m_client->SuppressKeyPress()) return false;
    return s_keys.text != nullptr && s_keys.text(m_player, key);
}

bool View::HandleFocusNavigationKey(PlatformKeyEvent& key, int32_t* out) {
    if (out != nullptr) *out = 0;
    if (m_player == nullptr || s_keys.focusNavigation == nullptr) return false;
    return s_keys.focusNavigation(m_player, key, out);
}
