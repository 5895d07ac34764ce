#pragma once
// MovieClip: a sprite whose display node carries a timeline (SObject::m_thread). Every native does
// nothing (or answers 0, false or null) for a clip whose node has none. The clip keeps its frame
// scripts (by 0-based frame), the playing flag that isPlaying reports and a frame change asked for
// while one of its frame scripts runs, which waits until that script returns. The host's
// frame-script pass (PlayerZvmCore::RunFrameScripts) drives the scripts through the display
// object's frame-script operations.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/EmbeddedHashTable.h"
#include "zvmglue/display/SpriteGlue.h"

class ScriptThread;
class ArrayObject;

class MovieClipObject final : public SpriteObject {
public:
    MovieClipObject(VTable* vtable, ZvmObject* delegate);
    ~MovieClipObject() override;

    static MovieClipObject* FromObject(ZvmObject* object);

    // The node's legacy-script properties as other glue reads them (SObject::GetBoolProperty;
    // the defaults without a node): "enabled" and "useHandCursor" default true, "trackAsMenu"
    // true only for a node of a button character that tracks as a menu.
    static bool GetEnabled(const SObject* node);
    static bool GetUseHandCursor(const SObject* node);
    static bool GetTrackAsMenu(const SObject* node);

    bool HasCurrentFrameScript() override;
    bool HasFrameScript(int32_t frame) override;
    void RunFrameScript(int32_t frame) override;
    void ExecutePendingGoto() override;

    // The timeline goes to the frame (a negative one is the first), and plays when play is set.
    // Inside a frame script the change waits until the script returns. From version 10 on the
    // entered frame's script work runs before this returns, otherwise at the next frame pass.
    void ChangeFrame(int32_t target, bool play);
    void Play();
    void StopPlay();
    bool IsPlaying();
    // Frame and function pairs; a null function clears the frame's script.
    void AddFrameScripts(ArrayObject* pairs);

    // The timeline's current frame, 0-based (the first before it has drawn one).
    static int32_t CurrentFrameOf(ScriptThread* timeline);
    // The frame whose script work the frame-script pass last took up (-1 before the first): a
    // clip whose timeline has entered another frame since is due again.
    int32_t scriptFrame() const { return m_scriptFrame; }
    void SetScriptFrame(int32_t frame) { m_scriptFrame = frame; }
    // Whether the clip waits in the host's queue for the coming pass, beside the stage's clips.
    bool frameScriptQueued() const { return m_frameScriptQueued; }
    void SetFrameScriptQueued(bool queued) { m_frameScriptQueued = queued; }

private:
    ScriptThread* Timeline() const;
    void GotoFrameStopped(ScriptThread* timeline, int32_t target);
    void RunPendingActionsOfMovie();

#define MOVIE_CLIP_OBJECT_FIELDS(F)                                                                                    \
    F(zvm::GCMember<HeapHashTable>, m_frameScripts)                                                                    \
    F(int32_t, m_pendingFrame)                                                                                         \
    F(int32_t, m_scriptFrame)                                                                                          \
    F(bool, m_playing)                                                                                                 \
    F(bool, m_pendingPlay)                                                                                             \
    F(bool, m_inFrameScript)                                                                                           \
    F(bool, m_frameScriptQueued)
    ZVM_GC_FIELDS(SpriteObject, MOVIE_CLIP_OBJECT_FIELDS)
};

class MovieClipClass final : public ClassClosure {
public:
    explicit MovieClipClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

namespace zvmglue {

// The frame number in a frame argument's text: optional white space around an optional sign and
// base-10 digits that use the whole text. Saturates at the int range. False for anything else
// (then the text names a label).
bool ParseFrameNumber(const char16_t* text, int32_t length, int32_t* out);

// The frames a timeline has loaded as framesLoaded reports them: the frame count for a clip's
// timeline; for a movie's own timeline the frames whose tags are all in, at most the count.
int32_t FramesLoadedOf(ScriptThread* timeline);

}  // namespace zvmglue
