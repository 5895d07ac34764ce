#pragma once

#include <cstdint>

class CorePlayer;
class DisplayList;
class SObject;
class ScriptPlayer;
class SParser;

// One timeline: the walk of a tag list frame by frame. The movie (ScriptPlayer) is the timeline
// of its main tag list; sprites will have their own.
class ScriptThread {
public:
    static constexpr int32_t kLoop = 0x1;
    static constexpr int32_t kPlaying = 0x2;
    static constexpr int16_t kLoadFailed = -1;
    static constexpr int16_t kLoadBroken = -2;

    explicit ScriptThread(CorePlayer* player);
    virtual ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Binds the timeline to its movie and the tag list at data[start, start + length).
    void SetScriptPlayer(ScriptPlayer* movie);
    void AttachTagList(int32_t start, int32_t length);
    void Reset();
    // Binds the timeline to the display list it places into; as the root, its objects go below
    // the list's root, which then belongs to this timeline.
    void SetDisplayList(DisplayList* display, bool asRoot);
    DisplayList* GetDisplayList() const { return m_display; }
    SObject* RootObject() const { return m_rootObject; }

    // Brings the timeline to the frame: forwards from the current frame, or from the start when
    // the frame lies behind. With seek, only the target frame's actions run. False when the
    // stream is broken.
    bool DrawFrame(int32_t frame, bool seek);
    // Clamped to the frames loaded; the play state is left as it is.
    void GotoFrame(int32_t frame);
    void Play() { m_flags |= kPlaying; }
    void StopPlay() { m_flags &= ~kPlaying; }
    // One frame on while playing: at the last frame back to 0 with the loop bit, else stop.
    void AdvanceFrame();

    // The first frame at or after firstFrame labelled so, or -1; a broken stream aborts the
    // player and gives -1.
    int32_t FindLabel(const char* label, int32_t firstFrame, bool caseSensitive);
    // The first label inside the frame, or null; points into the movie's data.
    const char* GetFrameLabel(int32_t frame);

    ScriptPlayer* GetScriptPlayer() const { return m_movie; }
    int32_t CurrentFrame() const { return m_curFrame; }
    int32_t NumFrames() const { return m_numFrames; }
    int32_t Flags() const { return m_flags; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    int16_t LoadStatus() const { return m_loadStatus; }
    bool AtEnd() const { return m_atEnd; }

protected:
    // Marks the stream broken, stops the timeline and aborts the player.
    void StreamBroken();
    bool AttachTags(SParser* parser, int32_t from) const;
    void DoDefineTag(SParser* parser, int32_t code);
    void DoPlaceTag(SParser* parser, int32_t code);
    void DoRemoveTag(SParser* parser, int32_t code);

    CorePlayer* m_corePlayer;
    ScriptPlayer* m_movie = nullptr;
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
};
