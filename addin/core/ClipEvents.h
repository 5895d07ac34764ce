#pragma once

// The legacy event handlers by their event index, which is also the event's bit in a clip's
// event mask.
enum ClipEventIndex : int {
    kEventLoad = 0,
    kEventEnterFrame = 1,
    kEventUnload = 2,
    kEventMouseMove = 3,
    kEventMouseDown = 4,
    kEventMouseUp = 5,
    kEventKeyDown = 6,
    kEventKeyUp = 7,
    kEventData = 8,
    kEventInitialize = 9,
    kEventPress = 10,
    kEventRelease = 11,
    kEventReleaseOutside = 12,
    kEventRollOver = 13,
    kEventRollOut = 14,
    kEventDragOver = 15,
    kEventDragOut = 16,
    kEventUnnamed = 17,
    kEventConstruct = 18,
    kEventChanged = 19,
    kEventScroller = 20,
    kEventLoadStart = 21,
    kEventLoadComplete = 22,
    kEventLoadError = 23,
    kEventLoadProgress = 24,
    kEventLoadInit = 25,
};

// The frame label of the button state that an event leads to ("_up", "_over", "_down"), or null;
// drag-out leads to "_up" with the flag and to "_over" without.
const char* ClipEventFrameLabel(int eventIndex, bool flag);
// Events of movie clips: 0 to 16 and 18.
bool IsClipEventIndex(int eventIndex);
// Events of text fields: 19 and 20.
bool IsTextFieldEventIndex(int eventIndex);
