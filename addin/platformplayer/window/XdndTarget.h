#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "core/SPOINT.h"

class PlayerDropTarget;

// The player window as the target of drag-and-drop between X clients (version 5 of the protocol):
// a drag that offers text/uri-list is accepted as a copy, its local files read once from the
// selection (another client's list, checked by ParseFileUriList) and handed to the drop target
// with the player point under the pointer; a drag of anything else, or of no local file, is
// refused and never reaches the drop target. Main thread only.
class XdndTarget {
public:
    // toPlayer: a window pixel to the player point it shows.
    XdndTarget(Display* display, ::Window window, std::function<SPOINT(int32_t x, int32_t y)> toPlayer);
    void SetDropTarget(PlayerDropTarget* target) { m_target = target; }
    // True when the event was the protocol's (a client message or the selection's arrival).
    bool HandleEvent(const XEvent& event);

private:
    void OnEnter(const XClientMessageEvent& message);
    void OnPosition(const XClientMessageEvent& message);
    void OnDrop(const XClientMessageEvent& message);
    void OnSelection(const XSelectionEvent& selection);
    void SendToSource(Atom type, long l1, long l2, long l3, long l4);
    void Finish();
    void Reset();
    bool Accepting() const { return m_offered && (!m_haveData || !m_files.empty()); }

    Display* m_display;
    ::Window m_window;
    std::function<SPOINT(int32_t, int32_t)> m_toPlayer;
    PlayerDropTarget* m_target = nullptr;
    Atom m_enter, m_position, m_status, m_leave, m_drop, m_finished, m_selection, m_typeList, m_copy, m_uriList,
        m_property;
    ::Window m_source = 0;
    bool m_offered = false;
    bool m_requested = false;
    bool m_haveData = false;
    bool m_entered = false;
    bool m_dropPending = false;
    std::vector<std::string> m_files;
    SPOINT m_point{0, 0};
};
