#pragma once

class SObject;

// A text field's width and height are the edges of its box: setting them moves the right or
// bottom edge and lays the text out again, never scaling the text. The fields live above the
// player, so the display list's text fields install this and the size properties ask it first.
struct TextFieldSize {
    // Sets the field's width (or height) to the given pixels when the object is a text field;
    // false for any other object.
    static inline bool (*s_setSize)(SObject* object, bool width, double pixels) = nullptr;
};
