#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "platformplayer/window/XimPreedit.h"

class View;

// The window's input-method context: the program's locale's input method (XOpenIM; the program
// sets the locale and its modifiers first), on-the-spot composition when the method offers it,
// else its own window. The preedit reaches the View as the composition with its clauses; a key
// press's committed text comes back from Lookup. Main thread only.
class PlayerInputContext {
public:
    // Without an input method for the locale, Valid is false and Lookup always fails.
    PlayerInputContext(Display* display, ::Window window);
    ~PlayerInputContext();
    PlayerInputContext(const PlayerInputContext&) = delete;
    PlayerInputContext& operator=(const PlayerInputContext&) = delete;

    bool Valid() const { return m_ic != nullptr; }
    bool OnTheSpot() const { return m_onTheSpot; }
    // The events the input method needs besides the window's own.
    long FilterEvents() const { return m_filterEvents; }
    void SetView(View* view) { m_view = view; }
    void Focus(bool in);
    // Off: keys bypass the input method (plain key records), as for a field that takes no text.
    void SetEnabled(bool on);
    bool Enabled() const { return m_enabled; }
    // The script input method's conversion mode: the keyboard layout's (current group) while keys
    // bypass an input method or the method composes nothing on the spot, else "UNKNOWN" (an
    // input method server reports no mode).
    const char* ConversionMode() const;
    // A key press through the input method: its keysym (NoSymbol for none) and the text it
    // commits (UTF-16, at most kMaxCommit units).
    bool Lookup(const XKeyEvent& key, KeySym* keysym, std::u16string* text);
    static constexpr size_t kMaxCommit = 4096;

    const XimPreedit& Preedit() const { return m_preedit; }
    // Drops what the input method is composing (its preedit, a pending dead key), as when the
    // View ends the composition itself.
    void DiscardMarkedText();

private:
    static int PreeditStart(XIC ic, XPointer client, XPointer call);
    static void PreeditDone(XIM ic, XPointer client, XPointer call);
    static void PreeditDraw(XIM ic, XPointer client, XPointer call);
    static void PreeditCaret(XIM ic, XPointer client, XPointer call);
    // The preedit as the View's composition.
    void ShowPreedit();
    // Tells the input method where the composition's caret is, for its candidate window.
    void PlaceCandidates(int32_t caret);

    Display* m_display = nullptr;
    bool m_enabled = true;
    bool m_focused = false;
    XIM m_im = nullptr;
    XIC m_ic = nullptr;
    bool m_onTheSpot = false;
    long m_filterEvents = 0;
    View* m_view = nullptr;
    XimPreedit m_preedit;
};
