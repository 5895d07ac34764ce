#pragma once

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// The members of native class 900 beyond geometry and attachment: 1 swapDepths, 4 hitTest,
// 6 getBytesTotal, 7 getBytesLoaded, 8 attachAudio, 9 attachVideo, 10 getDepth, 11 setMask, 12 play, 13 stop,
// 14 nextFrame, 15 prevFrame, 16 gotoAndPlay, 17 gotoAndStop, 18 duplicateMovieClip,
// 19 removeMovieClip, 20 startDrag, 21 stopDrag, 22 getNextHighestDepth, 23 getInstanceAtDepth,
// 24 getDWZVersion; the accessors 200/201 tabIndex, 300/301 _lockroot, 419/420 transform and
// 500/501 blendMode.
void ClipMembersDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

class SObject;
// The blendMode accessors that clips and buttons share: the name of the object's mode (undefined
// for none); an argument read into its mode number ahead of resolving the object (reading it may
// run script; undefined when it names no mode); the object's mode set from that number.
ScriptAtom ClipBlendMode(ActionInterpreter* in, SObject* node);
void ReadBlendModeArgument(ActionInterpreter* in, ScriptAtom* slot);
void SetClipBlendMode(SObject* node, ScriptAtom mode);
// Marks the object's drawing changed and, from version 9 on, changed by script.
void MarkClipChangedByScript(SObject* node);
class ScriptThread;
class SecurityContext;
// The security context of the clip's movie; null (traced) for a movie without one of its own.
SecurityContext* ClipSecurityContext(ActionInterpreter* in, ScriptThread* clip);
// The tabIndex accessors that clips and buttons share: the object's index, undefined when unset;
// null or undefined unsets it, other values give their number truncated (0 beyond 32 bits).
ScriptAtom DisplayTabIndex(ActionInterpreter* in, SObject* node);
void SetDisplayTabIndex(ActionInterpreter* in, SObject* node, ScriptAtom value);
// Whether the running code may script the clip: the interpreter's one rule for paths, members and
// natives (ActionInterpreter::MayScriptClip). A movie without a context of its own runs in the
// player's.
bool MayScriptClip(ActionInterpreter* in, ScriptThread* clip);
