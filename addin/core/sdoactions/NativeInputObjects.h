#pragma once

#include <cstdint>

class ActionInterpreter;
class SecurityContext;
struct NativeCallInfo;

// The keyboard, the mouse pointer and the text focus for legacy movies: the natives of the
// broadcasters Key, Mouse and Selection. None raises a script error.
//
// Class 800 (Key): 0 getAscii, 1 getCode, 2 isDown(code), 3 isToggled(code), 4 isAccessible, over
// the player's last key event; content that may not reach the content that received the key
// reads 0 and false.
constexpr uint32_t kNativeKeyClass = 800;
// Class 5 (Mouse): 0 show, 1 hide (the cursor's visibility before, as 1 or 0), 2 setTrailer(clip
// or undefined), 3 setTrailerPosition(x, y[, absolute]), 4 setTrailerMode(mode).
constexpr uint32_t kNativeMouseClass = 5;
// Class 600 (Selection): 0 getBeginIndex, 1 getEndIndex, 2 getCaretIndex (-1 without a focused
// text field), 3 getFocus (the focused object's dot path or null), 4 setFocus(target or null),
// 5 setSelection(begin, end).
constexpr uint32_t kNativeSelectionClass = 600;

void KeyDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void MouseDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void SelectionDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

// The ASCII code Key.getAscii gives for a special key's platform kind (0 for most).
int32_t SpecialKeyAscii(int32_t kind);
// Whether code running in one context may read what reached another: the same context, the
// system's own content, or the same domain (null running: no).
bool ContextMayAccess(const SecurityContext* running, const SecurityContext* target);
