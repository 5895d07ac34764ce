#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>

#include "core/SRECT.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/MovieCodeContext.h"
#include "core/splay/ScriptPlayerHooks.h"
#include "core/splay/ScriptThread.h"
#include "core/splay/SymbolClassMap.h"

class MovieScriptHost;
class ScriptPlayer;
class ShareableBuffer;

// A movie's counted liveness handle: its movie becomes null when the movie dies.
struct ScriptPlayerHandle {
    ScriptPlayer* player = nullptr;
    int32_t refCount = 0;

    void Release();
};

// The legacy engine's entry for an action block of a timeline.
using ActionEntry = void (*)(void* context, ScriptThread* thread, const uint8_t* actions, int32_t length);
// Told of every clip timeline the movie's placements make, before its first frame draws.
using ClipEntry = void (*)(void* context, ScriptThread* clip);
// A clip's own timeline event (a ClipEventIndex: enter frame, unload).
using ClipEventEntry = void (*)(void* context, ScriptThread* clip, int32_t eventIndex);
// The movie's script limits: the deepest nesting of calls and the time-out in seconds.
using ScriptLimitsEntry = void (*)(void* context, int32_t recursionDepth, int32_t timeoutSeconds);

// A loaded movie: its bytes, its header, its dictionary and its main timeline.
class ScriptPlayer : public ScriptThread {
public:
    static constexpr int32_t kUnknownVersion = 39;
    static constexpr int32_t kDictionarySize = 128;

    explicit ScriptPlayer(CorePlayer* player);
    ~ScriptPlayer() override;

    // The content's first bytes name its kind (DwzContentType), or kContentUnknown.
    static int32_t SniffContent(const uint8_t* bytes, int32_t length);

    void SetExpectedLength(int32_t length) { m_expectedLength = length; }
    // Appends a block of the content; the flag is accepted for the callers that pass one.
    bool PushData(const uint8_t* bytes, int32_t length, int32_t flag);
    // The bytes pushed so far are the whole content: settles its kind and, for a movie, inflates,
    // reads the header and attaches the timeline, then updates the load state.
    void FinishData();
    void SetDataComplete(bool success, int32_t dwzVersion);
    // Counts the frames whose tags are all in and draws frame 0 once it is.
    void UpdateLoadState();

    SCharacter* FindCharacter(int32_t id) const;
    // What a character holds beyond its record, let go as its dictionary is freed: its script
    // class binding, a bitmap's pixels, a text-library font, the channels playing a sound, a
    // video's frames. Nothing while the player shuts down: the player's parts go on their own.
    void ReleaseTypeResources(SCharacter* character);
    // A new record for an id not yet defined, or null.
    SCharacter* CreateCharacter(int32_t id);
    // The sprite with no frames that the movie's script-made empty clips and the empty clips of
    // its text fields' images share, made on first use; null when the id holds another kind.
    static constexpr int32_t kEmptySpriteId = -6;
    SCharacter* EmptySprite();
    // The character the movie exports under the name, or null.
    SCharacter* FindCharacterByName(const char* name) const;
    // Style bits: kFontBold, kFontItalic.
    SCharacter* FindFont(const char* name, int32_t style) const;
    SCharacter* FindFontByName(const char* name) const;
    // Every font character of the movie (outline fonts included), in no set order.
    template <typename Visit>
    void ForEachFont(const Visit& visit) const {
        for (SCharacter* head : m_dictionary)
            for (const SCharacter* ch = head; ch != nullptr; ch = ch->next)
                if (ch->type == SCharacter::kFont || ch->type == SCharacter::kTextEngineFont) visit(ch);
    }
    // The bytes of pixels (and colour tables) its characters' bitmaps hold now.
    uint64_t ImageBytes() const;

    int32_t GetDwzVersion() const;
    ScriptPlayerHandle* GetHandle();
    // A new record of the movie for the newer engine's code: its root's script object, its version
    // and its security context (the trace line "SecurityContext is NULL" when it has none).
    std::unique_ptr<MovieCodeContext> NewCodeContext();
    // What the library asks of the player and the script bindings above it.
    static inline ScriptPlayerHooks s_hooks;
    void SetActionEntry(ActionEntry entry, void* context) { m_actionEntry = entry, m_actionContext = context; }
    void RunActions(ScriptThread* thread, const uint8_t* actions, int32_t length);
    // Init-action blocks go to their own entry, which runs them ahead of frame actions; each
    // sprite's block is handed over once per movie (true when this call handed it over).
    void SetInitActionEntry(ActionEntry entry, void* context) {
        m_initActionEntry = entry, m_initActionContext = context;
    }
    bool RunInitActions(ScriptThread* thread, uint16_t spriteId, const uint8_t* actions, int32_t length);
    void SetClipEntry(ClipEntry entry, void* context) { m_clipEntry = entry, m_clipContext = context; }
    void ClipPlaced(ScriptThread* clip) {
        if (m_clipEntry != nullptr) m_clipEntry(m_clipContext, clip);
    }
    // The engine's entry runs the event's handler and blocks; without one the blocks are handed
    // to the action entry.
    void SetClipEventEntry(ClipEventEntry entry, void* context) {
        m_clipEventEntry = entry, m_clipEventContext = context;
    }
    void ClipEvent(ScriptThread* clip, int32_t eventIndex);
    void SetScriptLimitsEntry(ScriptLimitsEntry entry, void* context) {
        m_scriptLimitsEntry = entry, m_scriptLimitsContext = context;
    }
    void ScriptLimitsRead(int32_t recursionDepth, int32_t timeoutSeconds) {
        scriptRecursionLimit = recursionDepth;
        if (m_scriptLimitsEntry != nullptr) m_scriptLimitsEntry(m_scriptLimitsContext, recursionDepth, timeoutSeconds);
    }
    // The recursion depth the movie's script-limits tag set (0: none).
    int32_t scriptRecursionLimit = 0;
    // The telemetry-enabling tag, acted on once per movie: after a 16-bit reserved field nothing or
    // a 32-byte password digest (any other length: ignored). The player's root movie asks the
    // player's telemetry for detailed metrics through s_hooks.enableTelemetry.
    void DoEnableTelemetryTag(const uint8_t* body, int32_t length);
    // The script VM host that runs the movie's bytecode tags (not owned); none leaves them unrun.
    void SetScriptHost(MovieScriptHost* host) { m_scriptHost = host; }
    MovieScriptHost* ScriptHost() const { return m_scriptHost; }
    // The classes script binds to the movie's characters; made on the first binding.
    SymbolClassMap* SymbolClasses() const { return m_symbolClasses.get(); }
    SymbolClassMap* MakeSymbolClasses(SymbolClassOwner* owner) {
        if (m_symbolClasses == nullptr) m_symbolClasses = std::make_unique<SymbolClassMap>(owner);
        return m_symbolClasses.get();
    }

    // The display objects the movie's timelines may make: live in all, and placed in one frame
    // step. Each is a share of the movie's size, above a floor, never beyond the cap.
    static constexpr int64_t kDisplayObjectsFloor = 4096;
    static constexpr int64_t kDisplayObjectsPerByte = 4;
    static constexpr int64_t kMaxDisplayObjects = 1 << 18;
    static constexpr int64_t kMaxPlacementsPerFrame = 1 << 16;
    int32_t DisplayObjectLimit() const;
    int32_t PlacementsPerFrameLimit() const;
    // True when one more object may be placed now; a refusal is traced once per frame step.
    bool MayPlaceDisplayObject();
    // Counts an object a timeline of the movie placed, for as long as it lives.
    void CountDisplayObject(SObject* object);
    int32_t LiveDisplayObjects() const { return *m_displayObjects; }
    int32_t RefusedPlacements() const { return m_refusedPlacements; }
    // A new frame step of the movie: its placement budget for a frame starts again.
    void StartFrameStep() { m_placedThisFrame = 0, m_refusalTraced = false; }

    const uint8_t* ScriptData() const;
    int32_t ScriptLength() const;  // the bytes present
    int32_t TagLimit() const { return m_fileLength; }

    int32_t ContentType() const { return m_contentType; }
    bool HeaderRead() const { return m_headerRead; }
    bool DataComplete() const { return m_dataComplete; }
    int32_t Version() const { return m_version; }
    const SRECT& FrameRect() const { return m_frameRect; }
    double FrameRate() const { return m_frameRate; }
    double FrameIntervalMs() const { return m_frameIntervalMs; }
    int32_t FrameCount() const { return m_frameCount; }
    int32_t FramesLoaded() const { return m_framesLoaded; }
    int32_t BytesLoaded() const { return m_bytesLoaded; }
    int32_t ExpectedLength() const { return m_expectedLength; }
    uint32_t FileAttributes() const { return m_fileAttributes; }
    bool ScriptsRunInVM() const { return (m_fileAttributes & kDwzAttrScriptVM) != 0; }
    uint32_t BackgroundColor() const { return m_backgroundColor; }
    // Set once a timeline of the movie found its tags damaged.
    bool IsCorrupt() const { return m_corrupt; }
    void MarkCorrupt() { m_corrupt = true; }
    bool LoadedFromMemory() const { return m_loadedFromMemory; }
    void SetLoadedFromMemory(bool fromMemory) { m_loadedFromMemory = fromMemory; }

    const char* URL() const { return m_url != nullptr ? m_url : ""; }
    void SetURL(const char* url);
    // Content a redirect brought: its URL is shown whole only to content that may read it.
    bool hidesUrl = false;
    void SetFileAttributes(uint32_t flags) { m_fileAttributes = flags; }
    void SetBackgroundColor(uint32_t rgb) { m_backgroundColor = rgb; }
    // A positive rate and its period in milliseconds.
    void SetFrameRate(double rate) {
        m_frameRate = rate;
        m_frameIntervalMs = 1000 / rate;
    }

    // A movie the player runs for itself in its level table (a legacy global object's library, a
    // sound file script loaded). It has no display object, and its number counts in its kind's
    // own range, apart from the levels content names.
    enum HiddenLevelKind : int32_t { kVisibleLevel = 0, kLibraryLevel, kSoundLevel };
    void SetHiddenLevel(HiddenLevelKind kind, int32_t number) { m_hiddenKind = kind, m_hiddenNumber = number; }
    bool IsHiddenLevel() const { return m_hiddenKind != kVisibleLevel; }
    HiddenLevelKind HiddenKind() const { return m_hiddenKind; }
    int32_t HiddenLevelNumber() const { return m_hiddenNumber; }
    // What a hidden level holds beside its tags (a sound file's frames), freed first when the
    // movie goes.
    struct HiddenContent {
        virtual ~HiddenContent() = default;
    };
    void SetHiddenContent(std::unique_ptr<HiddenContent> content) { m_hiddenContent = std::move(content); }
    HiddenContent* GetHiddenContent() const { return m_hiddenContent.get(); }

    // The advanced anti-aliasing settings script gives the movie: the override of its text
    // objects' own type (kNoAntiAliasOverride, 1 on, 0 off), the renderer's level and the movie's
    // own cutoff table (the glyph renderer's type, made by it on first need).
    static constexpr int32_t kNoAntiAliasOverride = 999;
    static constexpr int32_t kDefaultMaxLevel = 4;
    struct GlyphTable {
        virtual ~GlyphTable() = default;
    };
    int32_t antiAliasOverride = kNoAntiAliasOverride;
    int32_t maxLevel = kDefaultMaxLevel;
    std::unique_ptr<GlyphTable> csmTable;

private:
    bool ReadMovie();
    void FreeDictionary();
    SCharacter* FindFontMatching(const char* name, int32_t style, bool anyStyle) const;
    void FreePending();

    char* m_url = nullptr;
    uint8_t* m_pending = nullptr;
    int32_t m_pendingLength = 0;
    int32_t m_pendingCapacity = 0;
    ShareableBuffer* m_script = nullptr;
    int32_t m_contentType = kContentUnknown;
    bool m_headerRead = false;
    bool m_dataComplete = false;
    bool m_loadedFromMemory = false;
    bool m_corrupt = false;
    bool m_telemetryTagDone = false;
    int32_t m_version = 0;
    int32_t m_dwzVersion = 0;
    int32_t m_fileLength = 0;
    std::shared_ptr<int32_t> m_displayObjects = std::make_shared<int32_t>(0);
    int32_t m_placedThisFrame = 0;
    int32_t m_refusedPlacements = 0;
    bool m_refusalTraced = false;
    SRECT m_frameRect;
    double m_frameRate = 0;
    double m_frameIntervalMs = 0;
    int32_t m_frameCount = 0;
    int32_t m_framesLoaded = 0;
    int32_t m_scanPos = 0;
    bool m_scanDone = false;
    int32_t m_bytesLoaded = 0;
    int32_t m_expectedLength = 0;
    uint32_t m_fileAttributes = 0;
    uint32_t m_backgroundColor = 0xFFFFFF;
    SCharacter* m_dictionary[kDictionarySize] = {};
    ScriptPlayerHandle* m_handle = nullptr;
    ActionEntry m_actionEntry = nullptr;
    ActionEntry m_initActionEntry = nullptr;
    void* m_initActionContext = nullptr;
    std::unordered_set<uint16_t> m_initActionsRun;
    ClipEntry m_clipEntry = nullptr;
    ClipEventEntry m_clipEventEntry = nullptr;
    void* m_clipEventContext = nullptr;
    ScriptLimitsEntry m_scriptLimitsEntry = nullptr;
    void* m_scriptLimitsContext = nullptr;
    void* m_clipContext = nullptr;
    void* m_actionContext = nullptr;
    MovieScriptHost* m_scriptHost = nullptr;
    std::unique_ptr<SymbolClassMap> m_symbolClasses;
    HiddenLevelKind m_hiddenKind = kVisibleLevel;
    int32_t m_hiddenNumber = -1;
    std::unique_ptr<HiddenContent> m_hiddenContent;
};
