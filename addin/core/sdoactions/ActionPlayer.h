#pragma once

#include <memory>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/ExternalInterfaceObject/ExternalInterfaceState.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeLoopbackChannel.h"

class CrossDomainCache;
class LegacyLocalConnectionHost;
class LegacySharedObjectHost;
class LegacyStreamHost;
class LegacyCameraHost;
class LegacyMicrophoneHost;
struct PrintJobRecord;

// A player whose legacy actions run here: its frame step's action hook runs the blocks its
// timelines queued, its request queue asks the legacy engine's target paths for a target's
// context, and "asfunction:" links call script functions. The platform player derives from it.
class ActionPlayer : public CorePlayer {
public:
    explicit ActionPlayer(CoreGlobals* globals = nullptr, zvm::GC* gc = nullptr, CorePlayer* ownerPlayer = nullptr);
    ~ActionPlayer() override;

    ActionInterpreter& Interpreter() { return m_interpreter; }
    // The context requests of the movie's code carry until movies carry their own.
    SecurityContext& MovieContext() { return m_movieContext; }
    // The root movie's own context becomes the running one once the movie is known by URL.
    void UseRootMovieContext();

    void DoActions(int32_t mode) override;
    bool LegacyScriptRunning() override { return m_interpreter.Running(); }
    // Loaded movies' blocks, clips and events come to the interpreter too.
    void MovieCreated(ScriptPlayer* movie) override { m_interpreter.Attach(movie); }
    void MovieGoing(ScriptPlayer* movie) override;
    // The level's content reads the player's version as its variable.
    void LevelReady(ScriptPlayer* movie) override;
    // A reset's end of the print job, timers' content, shared objects and connections
    // (ActionPlayerReset.cpp).
    void CancelPrintJob() override;
    void FlushSharedObjectsForReset() override;
    void CloseNetConnections() override;
    void OnNetworkChange() override;
    void CloseLocalConnections() override;
    void UnloadSoundLevels() override;
    // The player's end: torn down, reset with the security contexts, then the core's order, in
    // which the microphones and shared objects go as its managers.
    void Shutdown() override;
    void ReleaseManagers() override;
    SecurityContext* TargetContext(URLRequest* request) override;
    void CallScriptURL(URLRequest* request, const char* function, const char* argument) override;
    // A refused data load tells its object: onData runs with undefined.
    void ReportRefusedRequest(URLRequest* request, bool toObject) override;
    void ReportProhibitedCall(URLRequest* request) override;
    // The legacy side of focus changes and tab stops: clips' handlers and script properties,
    // Selection's broadcast.
    bool IsLegacyClip(SObject* object) override;
    void CallLegacyFocusHandler(SObject* clip, const char* method, SObject* other) override;
    void BroadcastFocusChange(SObject* oldFocus, SObject* newFocus) override;
    void DeliverHardwareChange() override;
    bool GetObjectBoolProperty(SObject* object, const char* name, bool defaultValue) override;
    bool HasMouseHandlers(SObject* object) override;
    bool QueueClipEventHandler(ScriptThread* clip, uint32_t eventBit) override;
    SObject* LegacyHitArea(SObject* clip) override;  // LegacyHitArea.cpp
    void PressWithKeyboard(SObject* object, bool pressed) override;
    // "onChanged" of the field's object, on its timeline's turn; a field that script never named
    // has no object and so no listener.
    void QueueFieldChange(SObject* field) override;
    // The legacy pointer tracking: clips with press handlers or button-event blocks, and the
    // buttons of legacy movies; a clip's handler then its blocks, a button's condition actions.
    bool TakesLegacyPointerEvents(SObject* object) override;
    void LegacyPointerEvent(SObject* object, int32_t eventKind, bool asMenu) override;
    bool SendLegacyKeyPress(int32_t keyCode) override;
    bool IsReadOnlyTextField(SObject* field) override;
    void TextFocusTaken(SObject* field, int32_t cause) override;
    void TextFocusChanged(SObject* field, bool gained) override;
    void SendTextFieldEvent(SObject* field, int32_t eventKind) override;
    // Mouse.onMouseWheel(delta, the clip under the pointer or undefined).
    bool BroadcastMouseWheel(int32_t delta, SObject* under) override;
    std::unique_ptr<ShownContextMenu> BuildLegacyContextMenuFor(ScriptThread* clip) override;
    bool DispatchStageResize() override;
    bool DispatchFullScreenChange(bool fullScreen, bool interactive = false) override;
    void ActivationChangesFocus(bool active) override {
        if (!active) KeepTabPositionAndClearFocus();
    }
    // What the loader brought for a request's target object (text null: the load failed).
    void CompleteLoad(const void* targetObject, const char* text);
    // Data arriving for a request's target object: its _bytesLoaded and _bytesTotal (total -1:
    // not known yet).
    void LoadProgress(const void* targetObject, int64_t loaded, int64_t total);
    // The loopback text channels legacy script opened; closed with the player.
    LoopbackChannelTable& LoopbackChannels() { return m_loopbackChannels; }
    // The legacy print job (none or one), which holds the PrintJob object that owns it; the job
    // ends at the latest with the player.
    PrintJobRecord* printJob = nullptr;
    bool Quitting() const { return m_quitting || tornDown; }
    // The cache of signed libraries the platform gives the player (not owned; none: no cache).
    void SetAssetCache(CrossDomainCache* cache) { m_assetCache = cache; }
    CrossDomainCache* AssetCache() const { return m_assetCache; }
    // The URL of the page the player is embedded in: 0 and the URL, or a non-zero status when
    // the platform cannot tell (a player of its own, in no page, cannot).
    static constexpr int32_t kNoEmbeddingPage = 1;
    virtual int32_t GetURLSecurityContext(std::string* /*pageUrl*/) { return kNoEmbeddingPage; }
    // The legacy local shared objects, made on first use; they go before the interpreter.
    std::shared_ptr<LegacySharedObjectHost>& SharedObjects() { return m_sharedObjects; }
    // The legacy NetConnection and NetStream records, made on first use; they go first.
    std::shared_ptr<LegacyStreamHost>& Streams() { return m_streams; }
    // The legacy local connections, made on first use; they go first.
    std::shared_ptr<LegacyLocalConnectionHost>& LocalConnections() { return m_localConnections; }
    // The legacy microphones and the clips playing them, made on first use; they go first.
    std::shared_ptr<LegacyMicrophoneHost>& Microphones() { return m_microphones; }
    // The legacy cameras, made on first use; they go first.
    std::shared_ptr<LegacyCameraHost>& Cameras() { return m_cameras; }
    // The external interface's record, made on first use, emptied with the player.
    ExternalInterfaceState& GetExternalInterfaceState();

private:
    // A button of a legacy movie (its states drawn from its character), in a timeline.
    bool IsLegacyButton(SObject* object);
    // The button's condition actions for the pointer event, queued as its timeline's code.
    void QueueButtonActions(SObject* button, int32_t eventKind, bool asMenu);
    // The handler of the button's script object for the pointer event ("onPress", ...), called
    // now as code of the button's timeline; true when it had one.
    bool CallButtonHandler(SObject* button, int32_t eventKind);
    // The script value of a focus object: its clip, or null.
    ScriptAtom FocusValue(SObject* object);
    ActionInterpreter m_interpreter;
    SecurityContext m_movieContext;
    SecurityContext* m_rootContext = nullptr;
    ScriptPlayer* m_attached = nullptr;
    LoopbackChannelTable m_loopbackChannels;
    CrossDomainCache* m_assetCache = nullptr;
    bool m_quitting = false;
    std::shared_ptr<LegacySharedObjectHost> m_sharedObjects;
    std::shared_ptr<LegacyStreamHost> m_streams;
    std::shared_ptr<LegacyLocalConnectionHost> m_localConnections;
    std::shared_ptr<LegacyMicrophoneHost> m_microphones;
    std::shared_ptr<LegacyCameraHost> m_cameras;
    std::unique_ptr<ExternalInterfaceState> m_externalInterface;
};
