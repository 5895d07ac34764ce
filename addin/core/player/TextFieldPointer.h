#pragma once

#include <cstdint>

class CorePlayer;
class DisplayList;
class SObject;

// What mouse routing asks of the text fields: the field under the pointer, or the one a press is
// selecting in, takes the pointer first (focus, caret, selection by drag, links and their hover
// styles) and says which text cursor the pointer shows. The display list's text fields implement
// it; the router only holds this interface.
class TextFieldPointer {
public:
    // What the pointer is over, for the cursor: nothing of a field's, a link, selectable text.
    static constexpr int32_t kOverNothing = 0;
    static constexpr int32_t kOverLink = 1;
    static constexpr int32_t kOverText = 2;

    virtual ~TextFieldPointer() = default;
    // A pointer event (the player's kinds) at the stage point (twips) with the object hit there;
    // true when a field took it.
    virtual bool PointerEvent(CorePlayer* player, DisplayList* display, SObject* hit, int32_t kind, int32_t x,
                              int32_t y, int32_t clickCount) = 0;
    // The wheel over the object: the first text field at or above it that scrolls with the wheel
    // moves by -delta lines; true when one did.
    virtual bool Wheel(CorePlayer* player, DisplayList* display, SObject* under, int32_t delta) = 0;
    // What the pointer was over at the display list's last event.
    virtual int32_t CursorState(const DisplayList* display) const = 0;

    // Installed with the display list's text fields; null while there are none.
    static inline TextFieldPointer* s_installed = nullptr;
};
