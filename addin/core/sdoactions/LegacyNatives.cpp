#include "core/sdoactions/LegacyNatives.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeArrayObject.h"
#include "core/sdoactions/NativeAssetCache.h"
#include "core/sdoactions/NativeBitmapData.h"
#include "core/sdoactions/NativeButtonObject.h"
#include "core/sdoactions/NativeCamera.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeClipboard.h"
#include "core/sdoactions/NativeColorObject.h"
#include "core/sdoactions/NativeColorTransform.h"
#include "core/sdoactions/NativeDateObject.h"
#include "core/sdoactions/NativeExternalInterface.h"
#include "core/sdoactions/NativeFilterClasses.h"
#include "core/sdoactions/NativeGlobalFunctions.h"
#include "core/sdoactions/NativeInputObjects.h"
#include "core/sdoactions/NativeLoadObject.h"
#include "core/sdoactions/NativeLocalConnection.h"
#include "core/sdoactions/NativeLoopbackChannel.h"
#include "core/sdoactions/NativeMathObject.h"
#include "core/sdoactions/NativeMicrophone.h"
#include "core/sdoactions/NativeMovieClipLoader.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sdoactions/NativePolicyFileResolver.h"
#include "core/sdoactions/NativePrintJob.h"
#include "core/sdoactions/NativeSecurity.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sdoactions/NativeSoundObject.h"
#include "core/sdoactions/NativeStageObject.h"
#include "core/sdoactions/NativeStringObject.h"
#include "core/sdoactions/NativeSystemObjects.h"
#include "core/sdoactions/NativeTextSnapshot.h"
#include "core/sdoactions/NativeTransform.h"
#include "core/sdoactions/NativeVideo.h"
#include "core/sdoactions/NativeXMLObject.h"
#include "core/sdoactions/NativeXMLTokenizer.h"
#include "core/sdoactions/NumberText.h"
#include "platform/PlayerTrace.h"

namespace {

struct NativeClassEntry {
    uint32_t classId;
    NativeProc proc;
    bool marksWhatItKeeps = false;
};

// The classes this engine has; the library movie binds their names.
// clang-format off
const NativeClassEntry kNativeClasses[] = {
    {kNativeObjectClass, &ObjectDispatchProc},
    {kNativeNumberClass, &NumberDispatchProc},
    {kNativeBooleanClass, &BooleanDispatchProc},
    {kNativeStringClass, &StringDispatchProc},
    {kNativeArrayClass, &ArrayDispatchProc},
    {kNativeXMLClass, &XMLDispatchProc},
    {kNativePropFlagsClass, &PropFlagsDispatchProc},
    {kNativeBindingClass, &BindingDispatchProc},
    {kNativeLoadClass, &LoadDispatchProc},
    {kNativeStageClass, &StageDispatchProc},
    {kNativeAccessibilityClass, &AccessibilityDispatchProc},
    {kNativeImeClass, &ImeDispatchProc},
    {kNativeSystemSettingsClass, &SystemSettingsDispatchProc},
    {kNativeMovieClipClass, &MovieClipDispatchProc},
    {kNativeClipDrawingClass, &ClipDrawingDispatchProc},
    // Global functions, conversions and geometry values.
    {kNativeGlobalFunctionsClass, &GlobalFunctionsDispatchProc},
    {kNativeMathClass, &MathDispatchProc},
    {kNativeDateClass, &DateDispatchProc},
    {kNativeConversionClass, &ConversionDispatchProc},
    {kNativeCaseClass, &CaseDispatchProc},
    {kNativeUpdateClass, &UpdateAfterEventDispatchProc},
    {kNativeContextClass, &ActionContextDispatchProc},
    {kNativeColorTransformClass, &ColorTransformDispatchProc},
    {kNativeTransformClass, &TransformDispatchProc},
    {kNativeColorClass, &ColorDispatchProc},
    {kNativeTextSnapshotClass, &TextSnapshotDispatchProc},
    {kNativeSoundClass, &SoundDispatchProc},
    // Loading: the XML tokenizer, MovieClipLoader, PolicyFileResolver.
    {kNativeXMLTokenizerClass, &XMLTokenizerDispatchProc},
    {kNativeMovieClipLoaderClass, &MovieClipLoaderDispatchProc},
    {kNativePolicyFileResolverClass, &PolicyFileResolverDispatchProc},
    {kNativeSecurityClass, &NativeSecurity::DispatchProc},
    {kNativeClipboardClass, &ClipboardDispatchProc},
    {kNativeLoopbackClass, &LoopbackDispatchProc},
    {kNativeAssetCacheClass, &AssetCacheDispatchProc},
    {kNativePageURLSupportClass, &PageURLSupportDispatchProc},
    {kNativePrintJobClass, &PrintJobDispatchProc},
    // The filter classes of zorvel.filters and BitmapFilter's clone.
    {kNativeDropShadowFilterClass, &DropShadowFilterDispatchProc},
    {kNativeBlurFilterClass, &BlurFilterDispatchProc},
    {kNativeGlowFilterClass, &GlowFilterDispatchProc},
    {kNativeBevelFilterClass, &BevelFilterDispatchProc},
    {kNativeGradientFilterClass, &GradientFilterDispatchProc},
    {kNativeConvolutionFilterClass, &ConvolutionFilterDispatchProc},
    {kNativeColorMatrixFilterClass, &ColorMatrixFilterDispatchProc},
    {kNativeDisplacementMapFilterClass, &DisplacementMapFilterDispatchProc},
    {kNativeFilterCloneClass, &FilterCloneDispatchProc},
    {kNativeBitmapDataClass, &BitmapDataDispatchProc},
    // The keyboard, the pointer and the text focus.
    {kNativeKeyClass, &KeyDispatchProc},
    {kNativeMouseClass, &MouseDispatchProc},
    {kNativeSelectionClass, &SelectionDispatchProc},
    // Local shared objects.
    {kNativeSharedObjectClass, &NativeSharedObject::DispatchProc},
    // Connections to the other players of this machine.
    {kNativeLocalConnectionClass, &LocalConnectionDispatchProc},
    // The scripting host that embeds the player.
    {kNativeExternalInterfaceClass, &ExternalInterfaceDispatchProc},
    // Buttons.
    {kNativeButtonClass, &ButtonDispatchProc},
    // Connections to media servers and their streams.
    {kNativeNetConnectionClass, &NetConnectionDispatchProc},
    {kNativeNetStreamClass, &NetStreamDispatchProc},
    {kNativeVideoClass, &VideoDispatchProc},
    // The player's microphones and cameras.
    {kNativeMicrophoneClass, &MicrophoneDispatchProc},
    {kNativeCameraClass, &CameraDispatchProc},
};
// clang-format on

constexpr uint16_t kHidden = kVarDontEnum | kVarDontDelete;

ScriptAtom Arg(const NativeCallInfo* call, int32_t i) {
    return i < call->argc ? call->args[i] : ScriptAtom::Undefined();
}

bool IsFunction(ScriptAtom a) { return a.IsObject() && a.GetObject()->m_isFunction; }

// Sets an own variable with its attribute bits, replacing what the object held under the name.
ScriptVariable* Bind(ActionInterpreter* in, ScriptObject* target, const std::string& name, ScriptAtom value,
                     uint16_t bits) {
    const ScriptString* n = in->Heap().Intern(name);
    ScriptVariable* v = target->FindOwn(n, in->CaseSensitive());
    if (v == nullptr) return target->Add(n, value, bits);
    v->SetValue(value);
    v->SetFlags(bits);
    ScriptWatch::SetAccessors(*v, nullptr, nullptr);
    return v;
}

std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        names.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return names;
}

// The target of the binding functions: an object, or what a primitive converts to.
ScriptObject* BindingTarget(ActionInterpreter* in, ScriptAtom target) {
    if (target.IsNull() || target.IsUndefined()) return nullptr;
    return in->ToObject(target);
}

void ObjectMembers(ActionInterpreter* in, NativeCallInfo* call, ScriptObject* self) {
    ScriptHeap& heap = in->Heap();
    // Without the name (and for watch the callback) each answers false: no name is looked up.
    const int32_t id = call->methodId;
    const int32_t needed = id == kObjectWatch ? 2 : id == kObjectAddProperty ? 3 : 1;
    const bool named = id == kObjectWatch || id == kObjectUnwatch || id == kObjectAddProperty ||
                       id == kObjectHasOwnProperty || id == kObjectIsPropertyEnumerable;
    if (!named) return;
    // Watches and accessors are writes: another domain's object takes them only from code
    // its domain grants, as it takes member writes.
    const bool writes = id == kObjectWatch || id == kObjectUnwatch || id == kObjectAddProperty;
    if (call->argc < needed || (writes && !in->MayScriptObject(self))) {
        call->result = ScriptAtom::FromBoolean(false);
        return;
    }
    const ScriptString* name = heap.Intern(in->ToString(Arg(call, 0)));
    switch (call->methodId) {
    case kObjectHasOwnProperty: {
        call->result = ScriptAtom::FromBoolean(self->FindOwn(name, in->CaseSensitive()) != nullptr);
        break;
    }
    case kObjectAddProperty:
        // Only a string names an accessor property.
        call->result = ScriptAtom::FromBoolean(Arg(call, 0).IsString() &&
                                               in->AddGetterSetter(self, name, Arg(call, 1), Arg(call, 2)));
        break;
    case kObjectWatch:
        call->result = ScriptAtom::FromBoolean(in->AddWatch(self, name, Arg(call, 1), Arg(call, 2)));
        break;
    case kObjectUnwatch: call->result = ScriptAtom::FromBoolean(in->RemoveWatch(self, name)); break;
    case kObjectIsPropertyEnumerable: {
        ScriptVariable* v = self->FindOwn(name, in->CaseSensitive());
        call->result = ScriptAtom::FromBoolean(v != nullptr && !(v->GetFlags() & kVarDontEnum));
        break;
    }
    default: break;
    }
}

// A clip of another domain's movie is no receiver for code that may not script that movie.
bool RefusedReceiver(ActionInterpreter* in, const ScriptObject* receiver) {
    ScriptThread* clip = receiver != nullptr && receiver->m_clip != nullptr ? receiver->m_clip->Live() : nullptr;
    return clip != nullptr && !MayScriptClip(in, clip);
}

void FunctionMembers(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptAtom self = call->thisAtom;
    if (!IsFunction(self)) return;
    // Without an object to call on, the function runs on the global object.
    ScriptObject* receiver = call->argc > 0 ? in->ToObject(call->args[0]) : nullptr;
    if (RefusedReceiver(in, receiver)) return;
    ScriptAtom thisArg = receiver != nullptr ? call->args[0] : ScriptAtom::FromObjectPtr(in->Global());
    if (call->argc > 0 && call->args[0].IsClip()) thisArg = call->args[0];
    std::vector<ScriptAtom> args;
    if (call->methodId == kFunctionCall) {
        for (int32_t i = 1; i < call->argc; ++i) args.push_back(call->args[i]);
    } else if (call->argc > 1 && call->args[1].IsObject()) {
        // Any object with a length gives its elements 0 to length - 1.
        ScriptObject* list = call->args[1].GetObject();
        if (list->IsArray()) {
            args = list->CopyElements(in);
        } else {
            const double length = in->ToNumber(in->GetMember(call->args[1], "length"));
            const int32_t count =
                std::isfinite(length) && length > 0 ? static_cast<int32_t>(std::min(length, 65536.0)) : 0;
            for (int32_t i = 0; i < count; ++i) args.push_back(in->GetMember(call->args[1], std::to_string(i).c_str()));
        }
    }
    ScriptAtom result;
    // The result goes back to the caller of call or apply, which keeps it if it must.
    if (in->CallForValue(self, thisArg, args.data(), static_cast<int32_t>(args.size()), &result)) call->result = result;
}

// Calls the named method on every object listener of this object's "_listeners". From version 7
// the listeners are taken before the first call, so that listeners added or removed meanwhile
// change nothing; before it, the array is read as it stands at each step.
void BroadcastMessage(ActionInterpreter* in, NativeCallInfo* call, ScriptObject* self) {
    if (call->argc < 1) return;
    ScriptAtom listeners = in->GetMember(ScriptAtom::FromObjectPtr(self), "_listeners");
    if (!listeners.IsObject()) return;
    ScriptObject* list = listeners.GetObject();
    const ScriptString* method = in->Heap().Intern(in->ToString(call->args[0]));
    std::vector<ScriptAtom> args(call->args + 1, call->args + call->argc);
    std::vector<ScriptAtom> taken;
    const bool snapshot = in->Version() >= 7;
    if (snapshot) taken = list->CopyElements(in);
    const size_t count = snapshot ? taken.size() : list->GetLength(in);
    for (size_t i = 0; i < count; ++i) {
        ScriptAtom listener;
        if (snapshot)
            listener = taken[i];
        else if (i >= list->GetLength(in))
            break;
        else
            list->GetElement(in, static_cast<int64_t>(i), &listener);
        if (!listener.IsObject() && !listener.IsClip()) continue;
        ScriptAtom fn = in->GetMember(listener, method);
        ScriptAtom ignored;
        if (IsFunction(fn)) in->Call(fn, listener, args.data(), static_cast<int32_t>(args.size()), &ignored);
        call->result = ScriptAtom::FromBoolean(true);
        if (in->ScriptStopped()) return;
    }
}

ScriptObject* Receiver(ActionInterpreter* in, NativeCallInfo* call) {
    return call->thisAtom.IsObject() ? call->thisAtom.GetObject() : in->ToObject(call->thisAtom);
}

}  // namespace

namespace {

struct RegisteredNativeClasses {
    NativeClassEntry entries[kMaxRegisteredNativeClasses] = {};
    size_t count = 0;
};

// The engine's own natives that keep nothing they are given or make, or keep it in the objects
// they work on (Object's watches and accessors, XML trees, a Transform's clip handle), or in
// records a collection marks (the registered classes' table).
const NativeProc kProcsKeepingNothing[] = {
    &ArrayDispatchProc,
    &StringDispatchProc,
    &MathDispatchProc,
    &GlobalFunctionsDispatchProc,
    &ObjectDispatchProc,
    &ConversionDispatchProc,
    &CaseDispatchProc,
    &NumberDispatchProc,
    &BooleanDispatchProc,
    &DateDispatchProc,
    &XMLDispatchProc,
    &XMLNodePropertyProc,
    &XMLPropertyProc,
    &LoadDispatchProc,
    &PropFlagsDispatchProc,
    &ColorDispatchProc,
    &ColorTransformDispatchProc,
    &TransformDispatchProc,
    &StageDispatchProc,
    &AccessibilityDispatchProc,
    &ImeDispatchProc,
    // The settings natives read numbers and texts; the help page's request is the player's.
    &SystemSettingsDispatchProc,
    // A button's record names its clip through the clip object's handle, kept with that object;
    // its filters, blend mode and scale grid are copied into the display object.
    &ButtonDispatchProc,
    // Clips: init objects are copied into the new clip at once, points, rectangles and matrices
    // read into copies, colours and gradient stops into the drawing commands; a bitmap fill or an
    // attached bitmap holds a counted store of the pixels; sources, masks and targets are clips.
    &MovieClipDispatchProc,
    &ClipDrawingDispatchProc,
    // A loader is held by its loads' listener records while they live (MovieClipLoaderHolds).
    &MovieClipLoaderDispatchProc,
    // A connection's listener and queued messages hold its object while they last; what it sends
    // is encoded at once.
    &LocalConnectionDispatchProc,
    // Open shared objects, local or remote, are held by the player's records of them; their data
    // objects hang from them, and a connection given to connect is its NetConnection's.
    &NativeSharedObject::DispatchProc,
    // A connection's record holds its object until nothing more can come for it (the object's
    // record then tells whether it was collected), and a call's record its responder until the
    // answer; a call's arguments are encoded at once.
    &NetConnectionDispatchProc,
    // A stream's record holds its object; what it sends and calls is encoded at once, and a
    // command's responder is not kept.
    &NetStreamDispatchProc,
    // Each channel a sound's start made marks its object until it ends, and a load's notices
    // hold it; what it copies (a transform) and the getters it adds go with what names them.
    &SoundDispatchProc,
    // A bitmap's record holds a counted store of its pixels, no script value; its arguments are
    // read at once (rectangles, points and matrices into copies of their own).
    &BitmapDataDispatchProc,
    // Filters: their records hold the filter and a counted map bitmap, no script value (the
    // displacement map's members hand out BitmapData objects, which are kept).
    &DropShadowFilterDispatchProc,
    &BlurFilterDispatchProc,
    &GlowFilterDispatchProc,
    &BevelFilterDispatchProc,
    &GradientFilterDispatchProc,
    &ConvolutionFilterDispatchProc,
    &ColorMatrixFilterDispatchProc,
    &FilterCloneDispatchProc,
    // Key, Mouse and Selection read numbers, booleans and paths of what they are given; the
    // trailer and the focus are kept as a path and a display object. Their listeners live in
    // the broadcasters' arrays.
    &KeyDispatchProc,
    &MouseDispatchProc,
    &SelectionDispatchProc,
    // A device's one object is held by the player's microphones; the names come as a new array.
    &MicrophoneDispatchProc,
    // An instance's one object is held by the player's cameras; the names come as a new array.
    &CameraDispatchProc,
    // The player's job holds the object that made it; a page's area and options are read at once
    // (the options into a copy of this call's own).
    &PrintJobDispatchProc,
    // A snapshot's record finds its clip again by path and holds no script value; the run
    // records it makes are script's.
    &TextSnapshotDispatchProc,
    // A placed video's record holds its object; the stream it attaches is a record of its
    // connection, which holds the stream's object.
    &VideoDispatchProc,
    // ASnative, ASconstructor and their kin read two numbers and make a function (and a
    // constructor's prototype), which script alone holds.
    &NativeEntryProc,
    // Natives and accessors bound are members of their target; the class and names are read at once.
    &BindingDispatchProc,
    // These read numbers and texts and answer with numbers, texts or booleans: the player's flag,
    // the cache's size, the clipboard's text, a channel's reply, a domain's grant.
    &UpdateAfterEventDispatchProc,
    &ActionContextDispatchProc,
    &AssetCacheDispatchProc,
    &PageURLSupportDispatchProc,
    &ClipboardDispatchProc,
    &LoopbackDispatchProc,
    &NativeSecurity::DispatchProc,
    // The displacement filter's record holds a counted map bitmap; its map and point members hand
    // out new objects each reading.
    &DisplacementMapFilterDispatchProc,
    // The tokens go into the array script gave, as members of new objects script alone holds.
    &XMLTokenizerDispatchProc,
    // A pending check holds its resolver until the answer is broadcast.
    &PolicyFileResolverDispatchProc,
    // Callbacks are kept by name and context; texts are read at once.
    &ExternalInterfaceDispatchProc,
};

// Filled during static initialisation only (one thread, before any player runs), read after.
RegisteredNativeClasses& Registered() {
    static RegisteredNativeClasses registered;
    return registered;
}

// The index of a class: the engine's own first, then the registered ones after them; -1 for none.
int32_t NativeClassIndex(uint32_t classId) {
    for (size_t i = 0; i < std::size(kNativeClasses); ++i)
        if (kNativeClasses[i].classId == classId) return static_cast<int32_t>(i);
    const RegisteredNativeClasses& registered = Registered();
    for (size_t i = 0; i < registered.count; ++i)
        if (registered.entries[i].classId == classId) return static_cast<int32_t>(std::size(kNativeClasses) + i);
    return -1;
}

NativeProc NativeClassProc(int32_t index) {
    if (index < 0) return nullptr;
    const auto own = static_cast<size_t>(index);
    if (own < std::size(kNativeClasses)) return kNativeClasses[own].proc;
    const RegisteredNativeClasses& registered = Registered();
    const size_t other = own - std::size(kNativeClasses);
    return other < registered.count ? registered.entries[other].proc : nullptr;
}

}  // namespace

bool RegisterNativeClass(uint32_t classId, NativeProc proc, bool marksWhatItKeeps) {
    RegisteredNativeClasses& registered = Registered();
    if (proc == nullptr || NativeClassIndex(classId) >= 0 || registered.count >= kMaxRegisteredNativeClasses)
        return false;
    registered.entries[registered.count++] = NativeClassEntry{classId, proc, marksWhatItKeeps};
    return true;
}

bool NativeMarksWhatItKeeps(NativeProc proc, int32_t /*methodId: every method of a class alike*/) {
    for (NativeProc own : kProcsKeepingNothing)
        if (own == proc) return true;
    const RegisteredNativeClasses& registered = Registered();
    for (size_t i = 0; i < registered.count; ++i)
        if (registered.entries[i].proc == proc) return registered.entries[i].marksWhatItKeeps;
    return false;
}

NativeProc FindNativeClass(ActionInterpreter* in, uint32_t classId) {
    int32_t index = in->CachedNativeClass(classId);
    if (index == ActionInterpreter::kClassNotCached) {
        index = NativeClassIndex(classId);
        in->CacheNativeClass(classId, index);
    }
    return NativeClassProc(index);
}

ScriptAtom CreateNativeFunction(ActionInterpreter* in, uint32_t classId, int32_t methodId, bool isConstructor) {
    NativeProc proc = FindNativeClass(in, classId);
    if (proc == nullptr) return ScriptAtom::Undefined();
    ScriptObject* f = in->NewFunction(proc, methodId);
    if (isConstructor) {
        ScriptObject* prototype = in->NewObject();
        in->SetObjectClass(prototype, "Object", false);
        Bind(in, prototype, "constructor", ScriptAtom::FromObjectPtr(f), kHidden);
        Bind(in, f, "prototype", ScriptAtom::FromObjectPtr(prototype), kHidden);
    }
    in->SetObjectClass(f, "Function", true);
    return ScriptAtom::FromObjectPtr(f);
}

namespace {

// A native function (with a constructor's prototype) that script alone holds, as a script's own.
// The library's classes and methods live as long as the interpreter: the engine keeps some of
// their prototypes (Array's, String's) where no collection looks.
ScriptAtom ScriptOnlyNativeFunction(ActionInterpreter* in, uint32_t classId, int32_t methodId, bool isConstructor) {
    const ScriptAtom made = CreateNativeFunction(in, classId, methodId, isConstructor);
    if (!made.IsObject() || in->BuildingGlobalObject()) return made;
    ScriptObject* f = made.GetObject();
    in->Heap().MakeScriptOnly(f);
    if (isConstructor) {
        const ScriptVariable* prototype = f->FindOwn(in->Heap().Intern("prototype"), true);
        if (prototype != nullptr && prototype->Value().IsObject())
            in->Heap().MakeScriptOnly(prototype->Value().GetObject());
    }
    return made;
}

}  // namespace

uint32_t AtomToUInt32(ActionInterpreter* in, ScriptAtom atom) {
    if (atom.Tag() == ScriptAtom::kInteger) return static_cast<uint32_t>(atom.GetInt());
    double d = in->ToNumber(atom);
    if (!std::isfinite(d)) return 0;
    d = std::fmod(std::trunc(d), 4294967296.0);
    if (d < 0) d += 4294967296.0;
    return static_cast<uint32_t>(d);
}

void CoerceObjectToNumber(ActionInterpreter* in, ScriptAtom* slot) {
    if (slot->IsObject()) *slot = in->NewNumber(in->ToNumber(*slot));
}

// A constructor converts only a plain object, so a prototype survives a second construction.
bool IsPlainObject(const ScriptObject* o) {
    return o->m_type == kObjectPlain && o->NativeData() == nullptr && !o->m_isFunction && o->m_clip == nullptr;
}

std::string StripVersionPrefix(const std::string& name, uint16_t* bits) {
    *bits = 0;
    if (name.size() >= 2 && name[0] == '1' && name[1] == '0') {
        *bits = kVarVersion10;
        return name.substr(2);
    }
    if (name.empty()) return name;
    static constexpr uint16_t kDigitBits[] = {kVarVersion6, kVarVersion7, kVarVersion8, kVarVersion9};
    if (name[0] >= '6' && name[0] <= '9') {
        *bits = kDigitBits[name[0] - '6'];
        return name.substr(1);
    }
    if (name[0] == '1') return name.substr(1);
    return name;
}

void NativeEntryProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc != 2) return;
    double classId = std::trunc(in->ToNumber(call->args[0]));
    double methodId = std::trunc(in->ToNumber(call->args[1]));
    if (!std::isfinite(classId) || !std::isfinite(methodId) || classId < 0 || classId > 4294967295.0 ||
        methodId < INT32_MIN || methodId > INT32_MAX)
        return;
    call->result = ScriptOnlyNativeFunction(in, static_cast<uint32_t>(classId), static_cast<int32_t>(methodId),
                                            call->methodId == kEntryASconstructor);
}

void ObjectDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId == kObjectConstructor) {
        // An argument gives its object (a primitive its wrapper); nothing gives a new object.
        ScriptAtom value = Arg(call, 0);
        ScriptObject* given = value.IsNull() || value.IsUndefined() ? nullptr : in->ToObject(value);
        if (given != nullptr)
            call->result = value.IsObject() ? value : ScriptAtom::FromObjectPtr(given);
        else if (call->construct)
            call->result = call->thisAtom;
        else
            call->result = ScriptAtom::FromObjectPtr(in->NewObject());
        return;
    }
    ScriptObject* self = call->thisAtom.IsObject() ? call->thisAtom.GetObject() : in->ToObject(call->thisAtom);
    switch (call->methodId) {
    case kObjectRegisterClass: {
        ScriptAtom ctor = Arg(call, 1);
        if (call->argc < 2 || !(ctor.IsNull() || ctor.IsUndefined() || IsFunction(ctor))) {
            call->result = ScriptAtom::FromBoolean(false);
            return;
        }
        const std::string name = in->ToString(call->args[0]);
        call->result = ScriptAtom::FromBoolean(!name.empty() &&
                                               in->RegisterClass(name, IsFunction(ctor) ? ctor.GetObject() : nullptr));
        return;
    }
    case kFunctionCall:
    case kFunctionApply: FunctionMembers(in, call); return;
    default: break;
    }
    if (self == nullptr) return;
    switch (call->methodId) {
    case kObjectValueOf: call->result = ScriptAtom::FromObjectPtr(self); break;
    case kObjectToString:
        call->result = in->NewString(self->m_isFunction ? "[type Function]" : "[object Object]");
        break;
    case kObjectIsPrototypeOf: {
        ScriptObject* of = call->argc > 0 ? in->ToObject(call->args[0]) : nullptr;
        bool found = false;
        for (int32_t depth = 0; of != nullptr && depth < 256 && !found; ++depth) {
            of = of->GetProto();
            found = of == self;
        }
        call->result = ScriptAtom::FromBoolean(found);
        break;
    }
    case kObjectBroadcastMessage: BroadcastMessage(in, call, self); break;
    default: ObjectMembers(in, call, self); break;
    }
}

void PropFlagsDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId != 0 || call->argc < 3) return;
    ScriptObject* target = BindingTarget(in, call->args[0]);
    if (target == nullptr || !in->MayScriptObject(target)) return;
    const uint16_t set = static_cast<uint16_t>(AtomToUInt32(in, call->args[2]));
    uint16_t clear = call->argc >= 4 ? static_cast<uint16_t>(AtomToUInt32(in, call->args[3])) : 0;
    if (target->m_type != kObjectPlain && clear != 0) {
        in->Trace(std::string("Assert failed: ") + __FILE__ + ":" + std::to_string(__LINE__));
        clear = 0;
    }
    if (set == 0 && clear == 0) {
        if (target->IsArray()) {
            target->SetLength(in, 0, true);
        } else {
            const ScriptString* length = in->Heap().Intern("length");
            ScriptVariable* v = target->FindOwn(length, in->CaseSensitive());
            if (v == nullptr)
                target->Add(length, ScriptAtom::FromInlineInt(0), 0);
            else
                v->SetValue(ScriptAtom::FromInlineInt(0));
        }
        return;
    }
    const auto change = [&](ScriptVariable& v) { v.SetFlags(static_cast<uint16_t>((v.GetFlags() & ~clear) | set)); };
    if (call->args[1].IsNull()) {
        for (uint32_t i = 0; i < target->UsedSlots(); ++i)
            if (ScriptVariable* v = target->LiveSlot(i)) change(*v);
        return;
    }
    for (const std::string& name : SplitNames(in->ToString(call->args[1])))
        if (ScriptVariable* v = target->FindOwn(in->Heap().Intern(name), in->CaseSensitive())) change(*v);
}

void BindingDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc < 3 || call->methodId < 0 || call->methodId > 1) return;
    const bool accessor = call->methodId == 1;
    const uint32_t classId = AtomToUInt32(in, call->args[1]);
    const std::string list = in->ToString(call->args[2]);
    uint32_t id = call->argc >= 4 ? AtomToUInt32(in, call->args[3]) : 0;
    for (const std::string& entry : SplitNames(list)) {
        ScriptObject* target = BindingTarget(in, call->args[0]);
        // Natives and accessors bound are member writes, refused as those are.
        if (target == nullptr || !in->MayScriptObject(target)) return;
        uint16_t bits = 0;
        const std::string name = StripVersionPrefix(entry, &bits);
        const int32_t method = static_cast<int32_t>(id);
        if (!accessor) {
            Bind(in, target, name, ScriptOnlyNativeFunction(in, classId, method, false), bits);
            id += 1;
            continue;
        }
        ScriptAtom getter = ScriptOnlyNativeFunction(in, classId, method, false);
        ScriptAtom setter = ScriptOnlyNativeFunction(in, classId, method + 1, false);
        ScriptVariable* v = Bind(in, target, name, ScriptAtom::Undefined(), bits);
        ScriptWatch::SetAccessors(*v, getter.IsObject() ? getter.GetObject() : nullptr,
                                  setter.IsObject() ? setter.GetObject() : nullptr);
        id += 2;
    }
}

void NumberDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId > kWrapperConstructor || call->methodId < 0) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (call->methodId == kWrapperConstructor && call->argc > 0 && call->args[0].IsObject())
        call->args[0] = in->NewNumber(in->ToNumber(call->args[0]));
    const double given = call->argc > 0 ? in->ToNumber(call->args[0]) : 0;
    if (call->methodId == kWrapperConstructor && !call->construct) {
        call->result = in->NewNumber(given);
        return;
    }
    ScriptObject* self = Receiver(in, call);
    if (self == nullptr) return;
    if (call->methodId == kWrapperConstructor) {
        if (!IsPlainObject(self)) return;
        self->m_type = kObjectNumber;
        self->SetPrimitive(in->NewNumber(given));
        return;
    }
    if (self->m_type != kObjectNumber) return;
    const double value = self->Primitive().GetNumber();
    if (call->methodId == kWrapperValueOf) {
        call->result = self->Primitive();
        return;
    }
    // A radix other than 10 (and within 2..36) writes the value's 32-bit integer in that radix.
    const double radix = call->argc > 0 ? std::trunc(in->ToNumber(call->args[0])) : 10;
    std::string text;
    if (std::isfinite(radix) && radix >= 2 && radix <= 36 && radix != 10) {
        const double truncated = std::isfinite(value) ? std::trunc(value) : 0;
        const auto whole =
            static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(std::fmod(truncated, 4294967296.0))));
        IntToStringRadix(whole, static_cast<int32_t>(radix), &text);
    } else {
        text = NumberToString(value);
    }
    call->result = in->NewString(text);
}

void BooleanDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId == kWrapperConstructor && !call->construct) {
        // Boolean() without arguments is undefined, not false.
        if (call->argc > 0) call->result = ScriptAtom::FromBoolean(in->ToBoolean(call->args[0]));
        return;
    }
    ScriptObject* self = Receiver(in, call);
    if (self == nullptr) return;
    switch (call->methodId) {
    case kWrapperConstructor:
        if (!IsPlainObject(self)) return;
        self->m_type = kObjectBoolean;
        self->SetPrimitive(ScriptAtom::FromBoolean(call->argc > 0 && in->ToBoolean(call->args[0])));
        return;
    case kWrapperValueOf:
        if (self->m_type == kObjectBoolean) call->result = self->Primitive();
        return;
    case kWrapperToString:
        if (self->m_type == kObjectBoolean)
            call->result = in->NewString(self->Primitive().GetBoolean() ? "true" : "false");
        return;
    default: return;
    }
}
