#include "core/sdoactions/ActionPlayer.h"

#include "core/ClipEvents.h"
#include "core/CorePlayer/PlayerNames.h"
#include "core/Security/SecurityContextTable.h"
#include "core/URLRequest.h"
#include "core/edittext/RichEdit.h"
#include "core/player/StageHitTest.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/sdisplay/EditTextFocus.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/DisplayObjectHold.h"
#include "core/sdoactions/NativeButtonObject.h"
#include "core/sdoactions/NativeLoadObject.h"
#include "core/sdoactions/NativeMovieClipLoader.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sdoactions/NativePrintJob.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sharedobject/SolValue.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ClipActions.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"

ActionPlayer::ActionPlayer(CoreGlobals* globals, zvm::GC* gc, CorePlayer* ownerPlayer)
    : CorePlayer(globals, gc, ownerPlayer), m_interpreter(this) {
    legacyScript = &m_interpreter;
    m_interpreter.SetSecurityContext(&m_movieContext, nullptr);
    m_interpreter.Attach(rootMovie);
    m_attached = rootMovie;
    // The settings manager's page reads the local path the local-security notice named, and when.
    SecurityContexts().host().rememberLocalPath = [this](const std::string& path, double timeMs) {
        PrivacyManager* privacy = LegacySharedObjectHost::For(this)->privacy();
        privacy->SetSetting("localSecPath", SolValue::String(path));
        privacy->SetSetting("localSecPathTime", SolValue::Number(timeMs));
    };
}

ActionPlayer::~ActionPlayer() {
    // A player that quits leaves its timelines where they are.
    m_quitting = true;
    Shutdown();
    PrintJobComplete(this, false);
    legacyScript = nullptr;
    m_externalInterface.reset();
}

void ActionPlayer::DoActions(int32_t /*mode*/) {
    // A reset makes a new root movie: its blocks come here too.
    if (rootMovie != m_attached) {
        m_interpreter.Attach(rootMovie);
        m_attached = rootMovie;
    }
    UseRootMovieContext();
    m_interpreter.RunQueued();
    m_interpreter.DropBoundValuesOfRemovedClips();
    if (updateBoundTextFields) updateBoundTextFields();
    if (!m_interpreter.Running()) ReleaseRetiredMovieData();
}

void ActionPlayer::LevelReady(ScriptPlayer* movie) {
    // Scripts stopped by a limit run again in a movie loaded after.
    m_interpreter.ResumeScripts();
    SetVariableText(movie, "$version", kVersionText);
}

void ActionPlayer::MovieGoing(ScriptPlayer* movie) {
    // A player that ends drops every callback itself.
    if (!m_quitting && m_externalInterface != nullptr) m_externalInterface->callbacks.RemoveMovie(movie);
}

ExternalInterfaceState& ActionPlayer::GetExternalInterfaceState() {
    if (m_externalInterface == nullptr) m_externalInterface = std::make_unique<ExternalInterfaceState>();
    return *m_externalInterface;
}

void ActionPlayer::UseRootMovieContext() {
    // A root movie known by its URL runs in its own context; one pushed without a URL keeps the
    // player's movie context. A context set from outside stays.
    SecurityContext* running = m_interpreter.RunningContext();
    if (running != &m_movieContext && running != m_rootContext) return;
    SecurityContext* own = MovieSecurityContext(rootMovie);
    if (own == nullptr || own == running) return;
    m_rootContext = own;
    m_interpreter.SetSecurityContext(own, nullptr);
}

SecurityContext* ActionPlayer::TargetContext(URLRequest* request) {
    if (request == nullptr || !request->hasTarget) return request != nullptr ? request->requestorContext : nullptr;
    return RequestContextOfTarget(request, m_interpreter.TargetContextOf(request->target));
}

void ActionPlayer::CallScriptURL(URLRequest* request, const char* function, const char* argument) {
    if (function == nullptr) return;
    // From the timeline that asked, while it lives; else from the root.
    const auto* origin =
        request != nullptr ? static_cast<const ScriptThreadHandle*>(request->requestingThread.get()) : nullptr;
    if (origin != nullptr && origin->thread == nullptr) return;
    m_interpreter.CallByName(function, argument, origin != nullptr ? origin->thread : nullptr);
}

void ActionPlayer::ReportRefusedRequest(URLRequest* request, bool toObject) {
    if (request != nullptr && toObject) CompleteLoad(request->targetObject, nullptr);
    if (auto* clipLoad = dynamic_cast<MovieClipLoaderRequest*>(request); clipLoad != nullptr && !toObject)
        ReportRefusedClipLoad(&m_interpreter, clipLoad);
}

void ActionPlayer::ReportProhibitedCall(URLRequest* request) {
    // Found among the live connections: the object the request names may be gone by now.
    if (LegacyConnection* connection = LegacyStreamHost::For(this)->ConnectionOf(request->targetObject))
        connection->PostCallProhibited();
}

void ActionPlayer::CompleteLoad(const void* targetObject, const char* text) {
    // A receiver lives while its load is noted, so the request's identity is still the object.
    if (targetObject != nullptr && m_interpreter.TakeLoad(targetObject))
        LoadCompleted(&m_interpreter, static_cast<ScriptObject*>(const_cast<void*>(targetObject)), text);
}

void ActionPlayer::LoadProgress(const void* targetObject, int64_t loaded, int64_t total) {
    if (targetObject == nullptr || !m_interpreter.IsLoading(targetObject)) return;
    ScriptAtom self = ScriptAtom::FromObjectPtr(static_cast<ScriptObject*>(const_cast<void*>(targetObject)));
    ActionInterpreter::OutsideRun run(&m_interpreter);
    m_interpreter.SetMember(self, "_bytesLoaded", m_interpreter.NewNumber(static_cast<double>(loaded)));
    m_interpreter.SetMember(self, "_bytesTotal",
                            total < 0 ? ScriptAtom::Undefined() : m_interpreter.NewNumber(static_cast<double>(total)));
}

bool ActionPlayer::IsLegacyClip(SObject* object) {
    // A clip on another display list counts as none, as does a clip of a script-VM movie.
    return object != nullptr && object->m_thread != nullptr && object->GetDisplayList() == displayList &&
           !(object->m_flags & SObject::kMovieRunsInVM);
}

ScriptAtom ActionPlayer::FocusValue(SObject* object) {
    return IsLegacyClip(object) ? m_interpreter.ClipAtom(object->m_thread) : ScriptAtom::Null();
}

void ActionPlayer::CallLegacyFocusHandler(SObject* clip, const char* method, SObject* other) {
    if (!IsLegacyClip(clip)) return;
    ActionInterpreter::OutsideRun run(&m_interpreter);
    ScriptObject* receiver = m_interpreter.ClipObject(clip->m_thread);
    m_interpreter.PushStack(FocusValue(other));
    CallScriptFunction(receiver, clip->m_thread, method, 1, false, nullptr);
    m_interpreter.PopStack();
}

void ActionPlayer::BroadcastFocusChange(SObject* oldFocus, SObject* newFocus) {
    ScriptAtom args[] = {FocusValue(oldFocus), FocusValue(newFocus)};
    BroadcastLegacyEvent("Selection", "onSetFocus", args, 2, false);
}

void ActionPlayer::DeliverHardwareChange() {
    ScriptObject* global = m_interpreter.Global();
    if (global == nullptr) return;
    ActionInterpreter::OutsideRun run(&m_interpreter);
    ScriptAtom system = m_interpreter.GetMember(ScriptAtom::FromObjectPtr(global), "System");
    if (!system.IsObject()) return;
    ScriptObject* info = m_interpreter.NewObject();
    const ScriptAtom infoAtom = ScriptAtom::FromObjectPtr(info);
    m_interpreter.SetMember(infoAtom, "level", m_interpreter.NewString("status"));
    m_interpreter.SetMember(infoAtom, "code", m_interpreter.NewString("System.Hardware.Change"));
    m_interpreter.PushStack(infoAtom);
    if (CallScriptFunction(system.GetObject(), nullptr, "onStatus", 1, false, nullptr)) DoActions(1);
    m_interpreter.PopStack();
}

bool ActionPlayer::GetObjectBoolProperty(SObject* object, const char* name, bool defaultValue) {
    ScriptAtom self;
    if (IsLegacyButton(object)) {
        // A button that script never named has no properties of its own.
        ScriptObject* button = KnownButtonObject(object);
        if (button == nullptr) return defaultValue;
        self = ScriptAtom::FromObjectPtr(button);
    } else if (IsLegacyClip(object)) {
        self = m_interpreter.ClipAtom(object->m_thread);
    } else {
        return defaultValue;
    }
    ActionInterpreter::OutsideRun run(&m_interpreter);
    ScriptAtom value = m_interpreter.GetMember(self, name);
    return value.IsUndefined() ? defaultValue : m_interpreter.ToBoolean(value);
}

bool ActionPlayer::HasMouseHandlers(SObject* object) {
    if (!IsLegacyClip(object)) return false;
    static const char* const kHandlers[] = {"onPress",   "onRelease",  "onReleaseOutside", "onRollOver",
                                            "onRollOut", "onDragOver", "onDragOut"};
    // Only a clip whose mask names a button event has a handler to look for.
    if ((m_interpreter.ClipEventMaskOf(m_interpreter.ClipObject(object->m_thread)) & ClipActions::kButtonEvents) == 0)
        return false;
    ScriptAtom clip = m_interpreter.ClipAtom(object->m_thread);
    for (const char* handler : kHandlers) {
        ScriptAtom fn = m_interpreter.GetMember(clip, handler);
        if (fn.IsObject() && fn.GetObject()->m_isFunction) return true;
    }
    return false;
}

bool ActionPlayer::QueueClipEventHandler(ScriptThread* clip, uint32_t eventBit) {
    // Only the pointer's events go to every clip's handlers: a clip's key handlers are the focus's.
    int32_t event = -1;
    for (int32_t pointer : {kEventMouseMove, kEventMouseDown, kEventMouseUp})
        if (eventBit == 1u << pointer) event = pointer;
    if (event < 0 || clip == nullptr || !m_interpreter.TakesClipEventHandler(m_interpreter.ClipObject(clip), event))
        return false;
    ActionInterpreter::OutsideRun run(&m_interpreter);
    const ScriptAtom handler = m_interpreter.GetMember(m_interpreter.ClipAtom(clip), PlayerNames::kEventNames[event]);
    if (!handler.IsObject() || !handler.GetObject()->m_isFunction) return false;
    m_interpreter.QueueEventHandler(clip, event);
    return true;
}

bool ActionPlayer::DispatchStageResize() {
    CorePlayer::DispatchStageResize();
    return BroadcastLegacyEvent("Stage", "onResize", nullptr, 0, false);
}

bool ActionPlayer::DispatchFullScreenChange(bool fullScreen, bool interactive) {
    CorePlayer::DispatchFullScreenChange(fullScreen, interactive);
    ScriptAtom state = ScriptAtom::FromBoolean(fullScreen);
    return BroadcastLegacyEvent("Stage", "onFullScreen", &state, 1, false);
}

bool ActionPlayer::BroadcastMouseWheel(int32_t delta, SObject* under) {
    ActionInterpreter::OutsideRun run(&m_interpreter);
    // A shape or text under the pointer stands for the clip it lies in.
    SObject* clip = under;
    while (clip != nullptr && !IsLegacyClip(clip)) clip = clip->m_parent;
    ScriptAtom args[] = {m_interpreter.NewNumber(delta),
                         clip != nullptr ? m_interpreter.ClipAtom(clip->m_thread) : ScriptAtom::Undefined()};
    return BroadcastLegacyEvent("Mouse", "onMouseWheel", args, 2, true);
}

void ActionPlayer::PressWithKeyboard(SObject* object, bool pressed) {
    if (!IsLegacyClip(object)) return;
    // The clip's handler, then its own press or release actions, as the action list runs an
    // event's records; when the handler removes the clip its actions are dropped.
    LegacyPointerEvent(object, pressed ? kEventPress : kEventRelease, false);
}

void ActionPlayer::QueueFieldChange(SObject* field) {
    if (field == nullptr) return;
    SObject* timeline = field->m_parent;
    while (timeline != nullptr && timeline->m_thread == nullptr) timeline = timeline->m_parent;
    if (timeline == nullptr || !IsLegacyClip(timeline)) return;
    ScriptObject* object = DisplayObjectHold::Held(SObjectAuxiliaryData::Read(field).textFieldObject);
    if (object == nullptr) return;
    m_interpreter.QueueFieldEvent(timeline->m_thread, object, kEventChanged);
}

bool ActionPlayer::TakesLegacyPointerEvents(SObject* object) {
    // A disabled button hears nothing.
    if (IsLegacyButton(object)) return ButtonEnabled(object);
    if (!IsLegacyClip(object) || object->m_thread->RootObject() != object) return false;
    const ClipActions* actions = object->m_thread->GetClipActions();
    return (actions != nullptr && (actions->AllEvents() & ClipActions::kButtonEvents) != 0) || HasMouseHandlers(object);
}

void ActionPlayer::LegacyPointerEvent(SObject* object, int32_t eventKind, bool asMenu) {
    if (IsLegacyButton(object)) {
        // A button disabled while the pointer was over it hears nothing more.
        if (!ButtonEnabled(object)) return;
        // The handler of the button's object first; its condition actions then, unless the
        // handler removed the button.
        if (CallButtonHandler(object, eventKind) && (hitTest == nullptr || !hitTest->IsLive(displayList, object)))
            return;
        QueueButtonActions(object, eventKind, asMenu);
        DoActions(0);
        return;
    }
    if (!IsLegacyClip(object)) return;
    // The clip's handler, then its own blocks, as the action list runs an event's records; when
    // the handler removes the clip its blocks are dropped.
    m_interpreter.QueueEventHandler(object->m_thread, eventKind);
    object->m_thread->SendEvent(1u << eventKind, 0);
    DoActions(0);
}

bool ActionPlayer::IsReadOnlyTextField(SObject* field) {
    const RichEdit* model = SObjectAuxiliaryData::Read(field).richEdit.get();
    return model != nullptr && model->IsReadOnly();
}

void ActionPlayer::TextFocusChanged(SObject* field, bool gained) { EditTextFocus::SetFocus(field, gained); }

void ActionPlayer::SendTextFieldEvent(SObject* field, int32_t eventKind) {
    if (field == nullptr || !IsLegacyClip(field->m_parent)) return;
    ScriptObject* object = DisplayObjectHold::Held(SObjectAuxiliaryData::Read(field).textFieldObject);
    if (object == nullptr || object->m_type != kObjectTextField) return;
    m_interpreter.QueueFieldEvent(field->m_parent->m_thread, object, eventKind);
    DoActions(0);
}

void ActionPlayer::TextFocusTaken(SObject* field, int32_t cause) {
    RichEdit* model = SObjectAuxiliaryData::Read(field).richEdit.get();
    if (model == nullptr) return;
    // Script and restores give a field with a script object back its own selection; the
    // pointer and the keyboard select the whole text.
    const bool keepsSelection = (cause == DisplayList::kFocusRestore || cause == DisplayList::kFocusDeactivate) &&
                                SObjectAuxiliaryData::Read(field).textFieldObject != nullptr;
    if (keepsSelection)
        model->RestoreSelection();
    else
        model->SetSelection(0, model->textLength());
    field->Modify(SObject::kChangedDrawing);
}
