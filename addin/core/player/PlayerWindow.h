#pragma once

#include <cstdint>

class CorePlayer;
class DisplayList;

// A window of a player: it shows one display list of its player. Its activation runs inside
// the player's entry guard; a window that goes inactive keeps the list's tab position (a Tab on
// its return resumes there), and content newer than version 10 also loses its focus.
class PlayerWindow {
public:
    static constexpr int32_t kKeepsFocusUpToVersion = 10;

    PlayerWindow(CorePlayer* player, DisplayList* display) : m_player(player), m_display(display) {}
    virtual ~PlayerWindow() = default;
    PlayerWindow(const PlayerWindow&) = delete;
    PlayerWindow& operator=(const PlayerWindow&) = delete;

    void SetActive(bool active);
    CorePlayer* player() const { return m_player; }
    DisplayList* displayList() const { return m_display; }

protected:
    // The window's own part of its activation (the platform window's).
    virtual void OnActivate(bool /*active*/) {}

private:
    CorePlayer* m_player;
    DisplayList* m_display;
};
