#pragma once

#include <cstdint>
#include <memory>

#include "core/sndmix/SoundMixHost.h"
#include "core/splay/PtrList.h"

class ClipActions;
class CorePlayer;
class PlayerToplevel;
class DisplayList;
class SObject;
struct SCharacter;
struct SceneLabelData;
class ScriptPlayer;
class SParser;
class CSoundChannel;
class TimelineStreamSound;
struct EventSoundStart;

class ScriptThread;

// A timeline's counted liveness record: its thread becomes null when the timeline dies.
struct ScriptThreadHandle {
    ScriptThread* thread = nullptr;
    int32_t refCount = 0;

    void Release();
};

// One timeline: the walk of a tag list frame by frame. The movie (ScriptPlayer) is the timeline
// of its main tag list; each placed sprite gets one of its own, owned by the timeline that placed
// it and ended before its display object goes. A timeline is the mixer's view of the sounds it
// starts and of the sound settings that apply to them.
class ScriptThread : public SoundTimeline {
public:
    static constexpr int32_t kLoop = 0x1;
    static constexpr int32_t kPlaying = 0x2;
    // Set on the timeline whose code sorts an Array while the sort runs.
    static constexpr int32_t kSorting = 0x10;
    static constexpr int16_t kLoadFailed = -1;
    static constexpr int16_t kLoadBroken = -2;
    // Timelines nest this deep (the stage root counting as one); sprites placed deeper get none.
    static constexpr int32_t kMaxSpriteNesting = 128;

    explicit ScriptThread(CorePlayer* player);
    virtual ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Binds the timeline to its movie and the tag list at data[start, start + length).
    void SetScriptPlayer(ScriptPlayer* movie);
    void AttachTagList(int32_t start, int32_t length);
    void Reset();
    // Binds the timeline to the display list it places into; as the root, its objects go below
    // the list's root, which then belongs to this timeline. With reset the timeline starts again
    // from its first tag.
    void SetDisplayList(DisplayList* display, bool asRoot, bool reset = false);
    DisplayList* GetDisplayList() const { return m_display; }
    SObject* RootObject() const { return m_rootObject; }
    // Moves the timeline onto another root node of its display list: what it placed below the old
    // root goes below the new one, in order, and the new root carries the timeline.
    void MoveRootObject(SObject* root);
    // A sprite character's timeline that its creator owns (a display object script made of a
    // class bound to the character): its frame count, from the character.
    void SetFrameCount(int32_t frames) { m_numFrames = frames; }

    // Brings the timeline to the frame: forwards from the current frame, or from the start when
    // the frame lies behind. With seek, only the target frame's actions run. False when the
    // stream is broken.
    bool DrawFrame(int32_t frame, bool seek);
    // Clamped to the frames loaded; the play state is left as it is.
    void GotoFrame(int32_t frame);
    // Playing again from a stop on the last frame starts at frame 0.
    void Play();
    // Stops the timeline and its streaming sound.
    void StopPlay();
    // One frame on while playing: at the last frame back to 0 with the loop bit, else stop. The
    // sprite timelines this one placed go first, so a sprite placed now shows its frame 0 once.
    void AdvanceFrame();

    // Runs the clip actions for the event bit (a key press with its key code); true when any ran.
    // A clip whose actions take button events moves, from version 6 on, to the frame labelled
    // with the event's button state ("_up", "_over", "_down") when it has one.
    bool SendEvent(uint32_t eventBit, int32_t keyCode);
    static constexpr int32_t kButtonStateFramesVersion = 6;
    ClipActions* GetClipActions() const { return m_clipActions; }
    // A copy of a clip of this timeline at a free depth, named, with a timeline of its own at frame
    // 0 when it is a sprite and the clip's actions; null when the depth is taken or the clip is
    // not this timeline's.
    SObject* DuplicateClip(SObject* clip, const char* name, int32_t depth);
    // A new clip of the character at the depth, replacing what is there: identity matrix and
    // colour transform, the name, this timeline's clip depth when it is a clip layer, and a
    // timeline of its own at frame 0 when it is a sprite; null when nothing could be placed.
    SObject* AttachClip(SCharacter* character, int32_t depth, const char* name);
    // Removes a clip of this timeline with the timelines below it; false when it is not one.
    bool RemoveClip(SObject* clip);
    // A clip of the character placed as a child of parent (an object below this timeline's root,
    // such as a text field showing an image) at a free depth, with a timeline of its own at frame
    // 0 when it is a sprite; null when the depth is taken. Runs no code. A non-zero clip depth
    // makes it a clip layer.
    SObject* PlaceChildClip(SObject* parent, SCharacter* character, int32_t depth, const char* name,
                            int32_t clipDepth = 0);
    // Takes such a child away with the timelines below it, running no code.
    bool RemoveChildClip(SObject* parent, int32_t depth);
    // A movie loaded elsewhere than the display list's root: its objects go below root.
    void BindRootObject(DisplayList* display, SObject* root);
    // A movie loaded into the place of one of this timeline's clips becomes one of its timelines:
    // it plays, unloads and ends with them. False (not taken) when the list is full.
    bool AdoptTimeline(ScriptThread* loaded);
    // The unload event of this timeline, then of the clips inside it, each once, while they are
    // still there (a level about to go).
    void SendUnloadEvents();
    // The sprite timelines this one placed.
    int32_t CountChildTimelines() const { return m_children.count; }
    ScriptThread* ChildTimeline(int32_t index) const { return static_cast<ScriptThread*>(m_children.Get(index)); }

    // The script VM's toplevel of the movie, from the host the player installed; null without one.
    PlayerToplevel* GetToplevel();
    ScriptThreadHandle* GetHandle();

    // The first frame at or after firstFrame labelled so, or -1; a broken stream aborts the
    // player and gives -1.
    int32_t FindLabel(const char* label, int32_t firstFrame, bool caseSensitive);
    // The first label inside the frame, or null; points into the movie's data.
    const char* GetFrameLabel(int32_t frame);

    ScriptPlayer* GetScriptPlayer() const { return m_movie; }
    CorePlayer* GetCorePlayer() const { return m_corePlayer; }
    int32_t CurrentFrame() const { return m_curFrame; }
    int32_t NumFrames() const { return m_numFrames; }
    int32_t Flags() const { return m_flags; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    int16_t LoadStatus() const { return m_loadStatus; }
    bool AtEnd() const { return m_atEnd; }
    // The start of the timeline's tags and the position of its next frame in the movie's data.
    int32_t TagStart() const { return m_startPos; }
    int32_t TagPosition() const { return m_pos; }
    // The label of the last FrameLabel tag walked, or null; points into the movie's data.
    const char* CurrentLabel() const { return m_currentLabel; }
    // A main timeline's scenes and labels from its scene-and-label tag; null without one.
    const SceneLabelData* SceneLabels() const { return m_sceneLabels.get(); }

    // The timeline's sound record (volume 100, identity matrix at first). The mixer reads it on
    // its render thread under the sound lock; writers hold that lock too.
    SoundSettings& GetSoundSettings() override { return m_soundSettings; }
    // The timeline that placed this one; null for a movie's main timeline.
    SoundTimeline* ParentTimeline() override { return m_soundParent; }
    int CharacterType() override;
    const void* OwningMovie() override { return m_movie; }
    // Plays a sound character of the movie as an event sound of this timeline. The channel, with
    // a reference for the caller, when `keep` asks for it and it plays; null otherwise.
    CSoundChannel* StartEventSound(SCharacter* sound, const EventSoundStart& start, bool keep = false);
    // The mixer's callback of the timeline's streaming channel: the next block the walk queued.
    static bool StreamSoundCallback(CSoundChannel* channel);
    // The streaming sound, once the timeline met a stream head; null before.
    TimelineStreamSound* StreamSound() const { return m_streamSound; }
    // Stops the streaming sound and forgets its queued blocks.
    void StopStreamSound();
    // The streaming sound can pace the player's frames: it plays, the timeline plays and blocks
    // wait for the mixer.
    bool StreamSoundPaces();
    // While the player's frames follow a sound, a timeline with a sound of its own that is not the
    // pacing one waits until its sound has reached its frame.
    bool SoundLetsFrameAdvance();

protected:
    // Marks the stream broken, stops the timeline and aborts the player.
    void StreamBroken();
    bool AttachTags(SParser* parser, int32_t from) const;
    static bool FieldsInTag(const SParser* parser);
    void DoDefineTag(SParser* parser, int32_t code);
    void DoExportTag(SParser* parser);
    void DoScalingGridTag(SParser* parser);
    void DoTextSettingsTag(SParser* parser);
    void DoFontAlignZonesTag(SParser* parser);
    // Keeps a frame of an embedded video with its character (ScriptThreadVideo.cpp).
    void DoVideoFrameTag(SParser* parser);
    void DoPlaceTag(SParser* parser, int32_t code);
    void DoRemoveTag(SParser* parser, int32_t code);
    void DoStartSoundTag(SParser* parser, int32_t code);
    void DoStreamHeadTag(SParser* parser);
    void DoStreamBlockTag(SParser* parser);
    // The channels of this timeline leave it: event sounds go on under the parent's settings, the
    // streaming sound stops.
    void EndSounds();
    // The current bytecode tag: handed to the movie's script host.
    void RunAbcTag(SParser* parser);
    // The class-binding tag: each entry handed to the script host; false when one was refused.
    bool RunSymbolClassTag(SParser* parser);
    // A sprite placed as object: its timeline at frame 0, with the clip-actions field
    // actions[offset, offset + length) of this timeline's movie when given; none for a sprite
    // inside itself or nested too deep.
    void StartSprite(SObject* object, const ClipActions* copyFrom, const uint8_t* actions, int32_t actionsLength,
                     int32_t actionsOffset);
    // Ends the sprite timelines whose root lies in the subtree (object itself included).
    void EndTimelinesIn(SObject* object);
    // The unload event of each clip in the subtree that is about to go, outer clips first, each
    // once. Their code runs now and may remove anything: false when this timeline went too.
    bool UnloadTimelinesIn(SObject* object);
    void SendUnloadsIn(SObject* object);
    void EndAllChildTimelines();

    CorePlayer* m_corePlayer;
    ScriptPlayer* m_movie = nullptr;
    bool m_unloaded = false;  // its unload was sent: it is going
    DisplayList* m_display = nullptr;
    SObject* m_rootObject = nullptr;
    int32_t m_startPos = 0;
    int32_t m_tagListLength = 0;
    int32_t m_pos = 0;
    int32_t m_curFrame = -1;
    int32_t m_numFrames = 0;
    int32_t m_flags = kPlaying | kLoop;
    int16_t m_loadStatus = 0;
    bool m_atEnd = false;
    int32_t m_abcHandedTo = 0;      // the end of the last bytecode tag handed on: each goes once
    int32_t m_symbolsHandedTo = 0;  // the same for class-binding tags
    const char* m_currentLabel = nullptr;
    std::shared_ptr<const SceneLabelData> m_sceneLabels;
    PtrList m_children;
    ClipActions* m_clipActions = nullptr;
    ScriptThreadHandle* m_handle = nullptr;
    SoundSettings m_soundSettings;
    ScriptThread* m_soundParent = nullptr;
    TimelineStreamSound* m_streamSound = nullptr;
};
