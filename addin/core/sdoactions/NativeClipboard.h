#pragma once

#include <cstdint>

class ActionInterpreter;
struct NativeCallInfo;

// Class 1066: System.setClipboard(text). The text replaces the system clipboard only while the
// player handles a user's event (a key or the pointer), so content cannot fill it on its own.
constexpr uint32_t kNativeClipboardClass = 1066;
void ClipboardDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);

// Text fields' Cut, Copy and Paste from now on use the platform's clipboard (shared with other
// fields and other programs) instead of each field's own.
void InstallFieldClipboard();
