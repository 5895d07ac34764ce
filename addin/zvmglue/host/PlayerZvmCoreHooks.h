#pragma once

#include "vm/core/Atom.h"

class DataInput;
class DataOutput;
class PlayerZvmCore;
class ScriptThread;
class Toplevel;
class ZvmCore;
class ZvmObject;

// What the host and its bridge reach of the packages above them, which they include none of.
// Filled once for the process by InstallScriptHostHooks: the events package fills the
// uncaught-error dispatch, the display package the sprites' timelines.
struct PlayerZvmCoreHooks {
    // The uncaught error offered to the listeners of its world (origin: the object whose code
    // raised it, or null); false when one of them kept it off the console.
    bool (*dispatchUncaughtError)(PlayerZvmCore* host, Atom error, ZvmObject* origin) = nullptr;
    // The timeline of a Sprite's node, which the legacy engine names as a clip; null for other
    // objects.
    ScriptThread* (*spriteTimeline)(ZvmCore* core, ZvmObject* object) = nullptr;
    // One value of object encoding 0 (AMF0) read from or written to a byte source or sink, as
    // the medianet package converts script values; each raises its script error.
    Atom (*readAmf0Object)(Toplevel* toplevel, DataInput* input) = nullptr;
    void (*writeAmf0Object)(Toplevel* toplevel, DataOutput* output, Atom value) = nullptr;
    // Whether the object is a Sprite (or of a subclass).
    bool (*isSprite)(ZvmCore* core, ZvmObject* object) = nullptr;
};
