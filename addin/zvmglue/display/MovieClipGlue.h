#pragma once
// MovieClip: the timeline natives of a movie clip. A clip is a sprite whose display node carries
// a timeline (SObject::m_thread); every native does nothing (or answers 0, false or null) for a
// clip whose node has none. The playing flag, the frame scripts and deferred frame changes live
// in the script class (movieclip.zs).

#include <cstdint>

class ScriptThread;

namespace zvmglue {

// The frame number in a frame argument's text: optional white space around an optional sign and
// base-10 digits that use the whole text. Saturates at the int range. False for anything else
// (then the text names a label).
bool ParseFrameNumber(const char16_t* text, int32_t length, int32_t* out);

// The frames a timeline has loaded as framesLoaded reports them: the frame count for a clip's
// timeline; for a movie's own timeline the frames whose tags are all in, at most the count.
int32_t FramesLoadedOf(ScriptThread* timeline);

}  // namespace zvmglue
