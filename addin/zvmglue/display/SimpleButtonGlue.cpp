// SimpleButton: its class object, its states and the display list's state operations, the
// button settings kept on the object, and the sound transform the player's buttons share.
#include "zvmglue/display/SimpleButtonGlue.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/ButtonStateHooks.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ButtonSounds.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "vm/core/Exception.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ErrorClass.h"
#include "zvmglue/display/ButtonRecords.h"
#include "zvmglue/display/ContainerGlue.h"
#include "zvmglue/display/MovieClipGlue.h"
#include "zvmglue/display/RestartMovieClips.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/sound/SoundTransformGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kIndexError = 2006;
constexpr int32_t kRecordsTruncatedError = 1107;
constexpr int32_t kMaxStateChildren = 4096;

void ShowState(SObject* button, int32_t state);
SObject* HitArea(SObject* button);
bool Enabled(SObject* button);
bool TracksAsMenu(SObject* button);

const ButtonStateHooks kButtonStates{ShowState, HitArea, Enabled, TracksAsMenu};

void ShowState(SObject* button, int32_t state) {
    SimpleButtonObject* self = SimpleButtonObject::FromNode(button);
    if (self == nullptr) return;
    // The pressed-outside state shows the over state.
    const int32_t which = state == DisplayList::kButtonUp     ? SimpleButtonObject::kUp
                          : state == DisplayList::kButtonDown ? SimpleButtonObject::kDown
                                                              : SimpleButtonObject::kOver;
    for (int32_t guard = 0; button->m_bottomChild != nullptr && guard < kMaxStateChildren; ++guard)
        self->RemoveStateChild(0);
    DisplayObject* shown = self->GetState(which);
    if (shown == nullptr) return;
    self->AddStateChild(shown);
    // The clips of the state just shown start again from their first frame.
    if (ContainerObject::FromObject(shown) == nullptr) return;
    PlayerZvmCore* host = PlayerCoreOf(self->core());
    PlayerZvmCore::Guarded(
        host, [&] { RestartMovieClips(shown); },
        [&](Exception* exception) { host->ReportUncaughtErrorForObject(exception, self); });
}

SObject* HitArea(SObject* button) {
    SimpleButtonObject* self = SimpleButtonObject::FromNode(button);
    DisplayObject* area = self != nullptr ? self->GetState(SimpleButtonObject::kHitTest) : nullptr;
    return area != nullptr ? area->node() : nullptr;
}

bool Enabled(SObject* button) {
    SimpleButtonObject* self = SimpleButtonObject::FromNode(button);
    return self != nullptr && self->Enabled();
}

bool TracksAsMenu(SObject* button) {
    SimpleButtonObject* self = SimpleButtonObject::FromNode(button);
    return self != nullptr && self->TracksAsMenu();
}

int32_t CountChildren(const SObject* node) {
    int32_t n = 0;
    for (const SObject* c = node->m_bottomChild; c != nullptr; c = c->m_above) ++n;
    return n;
}

[[noreturn]] void ThrowInvalidMovie(PlayerZvmCore* host) {
    if (CorePlayer* player = host->player()) player->SetPlayerAbortStatus(true);
    ClassClosure* cls = host->GetPlayerClass(zvmglue::kInvalidZIVErrorClassId);
    ErrorObject* error = ErrorClass::newErrorOf(cls, host->getErrorMessage(PlayerZvmCore::kInvalidZIVErrorId),
                                                PlayerZvmCore::kInvalidZIVErrorId);
    host->throwException(new (host->gc()) Exception(error->toAtom()));
}

// The shared button sound transform of the player's script host, for the buttons' sounds.
bool SharedButtonSoundTransform(CorePlayer* player, SoundXform* out) {
    auto* host = dynamic_cast<PlayerZvmCore*>(player->frameHooks);
    if (host == nullptr) return false;
    *out = host->buttonSoundTransform();
    return true;
}

}  // namespace

void InstallButtonStates() {
    SObject::s_hooks.buttonStates = &kButtonStates;
    ScriptPlayer::s_hooks.sharedButtonSoundTransform = SharedButtonSoundTransform;
}

SimpleButtonObject::SimpleButtonObject(VTable* vtable, ZvmObject* delegate) : DisplayObject(vtable, delegate) {}

SimpleButtonObject::~SimpleButtonObject() {
    m_upState = nullptr;
    m_overState = nullptr;
    m_downState = nullptr;
    m_hitTestState = nullptr;
    if (m_node != nullptr && m_node->m_character == m_ownCharacter) m_node->m_character = nullptr;
    delete m_ownCharacter;
    m_ownCharacter = nullptr;
}

SimpleButtonObject* SimpleButtonObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kSimpleButtonClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<SimpleButtonObject*>(object);
}

SimpleButtonObject* SimpleButtonObject::FromNode(SObject* node) {
    if (node == nullptr || node->m_character == nullptr || node->m_character->type != SCharacter::kButton)
        return nullptr;
    auto* object = static_cast<DisplayObject*>(node->GetScriptObject());
    return object != nullptr ? FromObject(object) : nullptr;
}

zvm::RCMember<DisplayObject>* SimpleButtonObject::Slot(int32_t which) {
    switch (which) {
    case kUp: return &m_upState;
    case kOver: return &m_overState;
    case kDown: return &m_downState;
    default: return &m_hitTestState;
    }
}

DisplayObject* SimpleButtonObject::GetState(int32_t which) const {
    return const_cast<SimpleButtonObject*>(this)->Slot(which)->get();
}

bool SimpleButtonObject::Enabled() const { return MovieClipObject::GetEnabled(m_node); }

bool SimpleButtonObject::UsesHandCursor() const { return MovieClipObject::GetUseHandCursor(m_node); }

bool SimpleButtonObject::TracksAsMenu() const { return MovieClipObject::GetTrackAsMenu(m_node); }

void SimpleButtonObject::SetUseHandCursor(bool on) {
    if (CorePlayer* player = PlayerCoreOf(core())->player()) player->cursorObject = nullptr;
    InteractiveObject::SetLegacyBoolProperty(this, InteractiveObject::kUseHandCursor, on);
}

bool SimpleButtonObject::GetDefaultTabEnabled() const {
    return m_node != nullptr &&
           m_node->GetBoolProperty(InteractiveObject::LegacyBoolName(InteractiveObject::kTabEnabled), true);
}

void SimpleButtonObject::Construct() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    CorePlayer* player = host->player();
    if (player != nullptr && player->abortStatus()) ThrowInvalidMovie(host);
    SObject* node = m_node;
    if (node == nullptr) return;
    if (GlueFlags() & kBorrowedNode) {
        // A node the timeline placed: a named one is its parent's property of that name.
        SObject* parent = node->m_parent;
        auto* parentObject = parent != nullptr ? static_cast<DisplayObject*>(parent->GetScriptObject()) : nullptr;
        if (parentObject != nullptr && (node->m_flags & SObject::kKeepsParentVariables) == 0 && name() != nullptr)
            toplevel()->setPublicProperty(parentObject->toAtom(), core()->internString(name()), toAtom());
        if (node->m_character == nullptr || node->m_character->type != SCharacter::kButton) {
            if (node->m_character != nullptr) node->m_character->type = SCharacter::kButton;
            node->m_type = SCharacter::kButton;
            ThrowInvalidMovie(host);
        }
    } else {
        // Made by script: the character the class is bound to, else the movie's reserved button
        // character, empty, made once per movie.
        ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr;
        SCharacter* character = host->FindSymbolDefinition(traits());
        if (character == nullptr && movie != nullptr) character = movie->FindCharacter(kScriptButtonCharacterId);
        if (character == nullptr && movie != nullptr) {
            character = movie->CreateCharacter(kScriptButtonCharacterId);
            if (character != nullptr) character->type = SCharacter::kButton;
        }
        if (character == nullptr && movie == nullptr) {
            // Without a movie the button has an empty character of its own.
            m_ownCharacter = new SCharacter();
            m_ownCharacter->id = static_cast<int16_t>(kScriptButtonCharacterId);
            m_ownCharacter->type = SCharacter::kButton;
            character = m_ownCharacter;
        }
        if (character == nullptr) return;
        if (character->type != SCharacter::kButton) ThrowInvalidMovie(host);
        node->m_character = character;
        node->m_type = SCharacter::kButton;
    }
    BuildStates(node->m_character);
}

void SimpleButtonObject::BuildStates(const SCharacter* button) {
    if (button == nullptr || button->data == nullptr ||
        (button->tagCode != kTagDefineButton2 && button->tagCode != kTagDefineButton))
        return;
    PlayerZvmCore* host = PlayerCoreOf(core());
    Toplevel* top = toplevel();
    ScriptPlayer* movie = button->player;
    ClassClosure* shapeClass = host->GetPlayerClass(zvmglue::kShapeClassId);
    ClassClosure* spriteClass = host->GetPlayerClass(zvmglue::kSpriteClassId);
    if (movie == nullptr || shapeClass == nullptr || spriteClass == nullptr) return;
    // Each state's objects by depth, in the script's own memory: a list per state.
    ZvmObject* lists[kStateCount];
    for (ZvmObject*& list : lists) list = ContainerObject::FromObject(spriteClass->constructNoArgs());
    ButtonRecords records =
        button->tagCode == kTagDefineButton
            ? ButtonRecords(button->data, button->dataLength, button->buttonCxforms, button->buttonCxformsLength)
            : ButtonRecords(button->data, button->dataLength);
    // Script errors leave through the VM's jump, past destructors: the depth tables are freed
    // before one goes on.
    Exception* failure = nullptr;
    {
        std::vector<int32_t> depths[kStateCount];
        PlayerZvmCore::Guarded(
            host,
            [&] {
                ButtonRecord record;
                while (records.Next(&record)) {
                    if (record.id == static_cast<uint16_t>(button->id)) continue;
                    const SCharacter* ch = movie->FindCharacter(record.id);
                    if (ch == nullptr) continue;
                    for (int32_t state = 0; state < kStateCount; ++state) {
                        if ((record.flags & (1 << state)) == 0) continue;
                        // Shapes and bitmaps are drawn by a shape over the character; other characters by a
                        // sprite over it.
                        ClassClosure* cls = ch->type == SCharacter::kShape || ch->type == SCharacter::kBitmapObject ||
                                                    ch->type == SCharacter::kMorphShape
                                                ? shapeClass
                                                : spriteClass;
                        DisplayObject* object = DisplayObject::FromObject(cls->constructNoArgs());
                        if (object == nullptr || object->node() == nullptr) continue;
                        SObject* placed = object->node();
                        placed->m_character = const_cast<SCharacter*>(ch);
                        placed->m_type = ch->type;
                        placed->m_depth = m_node->m_depth + record.depth;
                        placed->m_matrix = record.matrix;
                        placed->m_cxform = record.cxform;
                        placed->m_blendMode = record.blendMode;
                        if (record.filterLength > 0 && DisplayList::s_hooks.placementSurface != nullptr) {
                            PlaceObject placement;
                            placement.flags = static_cast<uint32_t>(kPlaceHasFilterList)
                                              << PlaceObject::kPlaceSecondFlags;
                            placement.filterList = button->data + record.filterStart;
                            placement.filterListLength = record.filterLength;
                            DisplayList::s_hooks.placementSurface(placed, placement);
                        }
                        // After the entries of equal depth, before the first deeper one.
                        auto* list = static_cast<ContainerObject*>(lists[state]);
                        std::vector<int32_t>& order = depths[state];
                        const auto at = std::upper_bound(order.begin(), order.end(), record.depth);
                        const auto index = static_cast<int32_t>(at - order.begin());
                        order.insert(at, record.depth);
                        list->AddChildAt(object, index, true);
                    }
                }
                if (records.truncated())
                    top->throwErrorOfClass(Toplevel::kVerifyErrorClassIndex, kRecordsTruncatedError);
            },
            [&](Exception* exception) { failure = exception; });
    }
    if (failure != nullptr) host->throwException(failure);
    for (int32_t state = 0; state < kStateCount; ++state) {
        auto* list = static_cast<ContainerObject*>(lists[state]);
        DisplayObject* result = list;
        if (list->NumChildren() == 1) {
            result = list->ChildAt(0);
            list->RemoveChildAt(0);
        }
        *Slot(state) = result;
    }
    DisplayList::SetButtonState(m_node, DisplayList::kButtonUp, false);
}

void SimpleButtonObject::SetState(int32_t which, DisplayObject* object) {
    *Slot(which) = object;
    if (m_node == nullptr || which == kHitTest) return;
    const int32_t shown = m_node->m_buttonState;
    const bool replaced =
        (which == kUp && shown == DisplayList::kButtonUp) || (which == kDown && shown == DisplayList::kButtonDown) ||
        (which == kOver && (shown == DisplayList::kButtonOver || shown == DisplayList::kButtonOutDown));
    if (replaced) DisplayList::SetButtonState(m_node, shown, true);
}

void SimpleButtonObject::UpdateButton() {
    if (m_node != nullptr) DisplayList::SetButtonState(m_node, DisplayList::kButtonUp, false);
}

void SimpleButtonObject::DetachFromButton(SObject* node) {
    SObject* parent = node != nullptr ? node->m_parent : nullptr;
    if (parent == nullptr) return;
    SObject** link = &parent->m_bottomChild;
    while (*link != nullptr && *link != node) link = &(*link)->m_above;
    if (*link == node) *link = node->m_above;
    node->m_parent = nullptr;
    node->m_above = nullptr;
    parent->Modify(SObject::kChangedDrawing);
}

// The state operations report their errors as errors of this button, to its own movie's
// listeners, instead of throwing into the display list.
void SimpleButtonObject::RemoveStateChild(int32_t index) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    SObject* node = m_node;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            if (node == nullptr || index < 0 || index >= CountChildren(node))
                toplevel()->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, kIndexError);
            SObject* child = node->m_bottomChild;
            for (int32_t i = 0; i < index; ++i) child = child->m_above;
            DetachFromButton(child);
        },
        [&](Exception* exception) { host->ReportUncaughtErrorForObject(exception, this); });
}

void SimpleButtonObject::AddStateChild(DisplayObject* object) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    SObject* node = m_node;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            Toplevel* top = toplevel();
            PlayerToplevelOf(top)->CheckNullArgument(object != nullptr ? object->toAtom() : kNullAtom, "child");
            if (object == this)
                top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, ContainerObject::kAddSelfError);
            SObject* child = object->node();
            for (SObject* n = node; n != nullptr; n = n->m_parent) {
                if (n == child)
                    top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, ContainerObject::kAddAncestorError);
            }
            if (node == nullptr || child == nullptr) return;
            // Out of any container or other button first.
            if (DisplayObject* parent = object->Parent()) {
                if (auto* container = ContainerObject::FromObject(parent)) {
                    const int32_t at = container->IndexOf(object);
                    if (at >= 0) container->RemoveChildAt(at);
                }
                DetachFromButton(child);
            }
            child->m_parent = node;
            child->m_above = node->m_bottomChild;
            node->m_bottomChild = child;
            child->Modify(SObject::kChangedDrawing);
        },
        [&](Exception* exception) { host->ReportUncaughtErrorForObject(exception, this); });
}

SimpleButtonClass::SimpleButtonClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* SimpleButtonClass::create(VTable* cvtable) { return createNative<SimpleButtonClass>(cvtable); }

ZvmObject* SimpleButtonClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<SimpleButtonObject>(cls);
}

namespace zvmglue {

namespace {
SimpleButtonObject* AsButton(ScriptObject* self) { return reinterpret_cast<SimpleButtonObject*>(self); }
ScriptObject* ToScript(DisplayObject* object) { return reinterpret_cast<ScriptObject*>(object); }
}  // namespace

void SimpleButton_ctor(ZvmCore*, ScriptObject* self) { AsButton(self)->Construct(); }

void SimpleButton__updateButton(ZvmCore*, ScriptObject* self) { AsButton(self)->UpdateButton(); }

ScriptObject* SimpleButton__getState(ZvmCore*, ScriptObject* self, int32_t which) {
    if (which < 0 || which >= SimpleButtonObject::kStateCount) return nullptr;
    return ToScript(AsButton(self)->GetState(which));
}

void SimpleButton__setState(ZvmCore*, ScriptObject* self, int32_t which, ScriptObject* object) {
    if (which < 0 || which >= SimpleButtonObject::kStateCount) return;
    AsButton(self)->SetState(which, reinterpret_cast<DisplayObject*>(object));
}

bool SimpleButton_getEnabled(ZvmCore*, ScriptObject* self) { return AsButton(self)->Enabled(); }

void SimpleButton_setEnabled(ZvmCore* core, ScriptObject* self, bool on) {
    if (CorePlayer* player = PlayerCoreOf(core)->player()) player->cursorObject = nullptr;
    InteractiveObject::SetLegacyBoolProperty(AsButton(self), InteractiveObject::kEnabled, on);
}

bool SimpleButton_getUseHandCursor(ZvmCore*, ScriptObject* self) { return AsButton(self)->UsesHandCursor(); }

void SimpleButton_setUseHandCursor(ZvmCore*, ScriptObject* self, bool on) { AsButton(self)->SetUseHandCursor(on); }

bool SimpleButton_getTrackAsMenu(ZvmCore*, ScriptObject* self) { return AsButton(self)->TracksAsMenu(); }

void SimpleButton_setTrackAsMenu(ZvmCore* core, ScriptObject* self, bool on) {
    if (CorePlayer* player = PlayerCoreOf(core)->player()) player->cursorObject = nullptr;
    InteractiveObject::SetLegacyBoolProperty(AsButton(self), InteractiveObject::kTrackAsMenu, on);
}

void SimpleButton__readSoundTransform(ZvmCore* core, ScriptObject*, ScriptObject* into) {
    if (into == nullptr) return;
    FromSoundTransformRecord(reinterpret_cast<SoundTransformObject*>(into), PlayerCoreOf(core)->buttonSoundTransform());
}

void SimpleButton__writeSoundTransform(ZvmCore* core, ScriptObject*, ScriptObject* from) {
    if (from == nullptr) return;
    ToSoundTransformRecord(reinterpret_cast<SoundTransformObject*>(from), &PlayerCoreOf(core)->buttonSoundTransform());
}

}  // namespace zvmglue
