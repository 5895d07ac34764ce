#pragma once

#include <cstdint>

class ActionInterpreter;
struct NativeCallInfo;

// Native class 1067: TextSnapshot, read access to the static text under a clip. Its constructor
// (0) takes the clip; 1 getCount, 2 setSelected, 3 getSelected, 4 getText, 5 getSelectedText,
// 6 hitTestTextNearPos, 7 findText, 8 setSelectColor, 9 getTextRunInfo. End indices from script
// are exclusive; a call with an argument count the member does not take does nothing.
constexpr uint32_t kNativeTextSnapshotClass = 1067;
// The type of an object holding a snapshot.
constexpr uint8_t kObjectTextSnapshot = 26;
void TextSnapshotDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
