// Stage: its binding to the display list's root node and the natives of its settings.
#include "zvmglue/display/StageGlue.h"

#include <cmath>
#include <cstdint>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/profiles/PlayerProfileFactory.h"
#include "zvmglue/profiles/StageProfile.h"
#include "zvmglue/system/MainMovieAccess.h"
#include "zvmglueNatives.h"

namespace {

const EnumEntry kScaleModes[] = {
    {"noBorder", static_cast<int32_t>(DisplayList::kNoBorder)},
    {"exactFit", static_cast<int32_t>(DisplayList::kExactFit)},
    {"noScale", static_cast<int32_t>(DisplayList::kNoScale)},
    {"showAll", static_cast<int32_t>(DisplayList::kShowAll)},
    {nullptr, 0},
};

constexpr int32_t kChildAccessError = 2047;

const EnumEntry kColorCorrections[] = {
    {"default", 0},
    {"on", 1},
    {"off", 2},
    {nullptr, 0},
};
constexpr int32_t kMouseLockOutsideFullScreenError = 3707;
constexpr int32_t kNotTopLevelPlayerError = 3731;

void AssertFailed(int32_t line) { PlayerTrace("Assert failed: zvmglue/StageGlue.cpp(%d)\n", line); }
}  // namespace

StageObject::StageObject(VTable* vtable, ZvmObject* delegate)
    : ContainerObject(vtable, delegate), m_stageVideos(core()->gc()), m_stage3Ds(core()->gc()),
      m_standaloneContexts(core()->gc()) {}

void StageObject::Invalidate(const ExecContext* code) {
    for (int32_t i = 0; i < m_invalidatorCount; ++i)
        if (m_invalidators[i] == code) return;
    if (m_invalidatorCount == kMaxInvalidators) {
        m_invalidatorsOverflowed = true;
        return;
    }
    m_invalidators[m_invalidatorCount++] = code;
}

StageObject::~StageObject() {
    m_displayList = nullptr;
    m_stageVideos.destroy();
    m_stage3Ds.destroy();
    m_standaloneContexts.destroy();
}

bool StageObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ContainerObject::gcTrace(gc, cursor);
    m_stageVideos.gcTrace(gc);
    m_stage3Ds.gcTrace(gc);
    m_standaloneContexts.gcTrace(gc);
    return false;
}

StageObject* StageObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kStageClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<StageObject*>(object);
}

void StageObject::BindDisplayList(DisplayList* display) {
    if (m_displayList != nullptr) {
        AssertFailed(__LINE__);
        return;
    }
    m_displayList = display;
}

void StageObject::Unbind() {
    m_displayList = nullptr;
    ReleaseBorrowedNode();
}

int32_t StageObject::StageSize(bool height) const {
    return m_displayList != nullptr ? m_displayList->StageSize(height) : 0;
}

void StageObject::CheckRootAccess() { CheckMainMovieAccess(PlayerCoreOf(core()), false); }

StageProfile* StageObject::Profile() {
    if (m_profile == nullptr) {
        m_profile = PlayerProfileFactory::For(host())->CreateStageProfile(this);
    }
    return m_profile.get();
}

StageClass::StageClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* StageClass::create(VTable* cvtable) { return createNative<StageClass>(cvtable); }

ZvmObject* StageClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<StageObject>(cls); }

namespace zvmglue {

namespace {
StageObject* AsStage(ScriptObject* self) { return reinterpret_cast<StageObject*>(self); }
DisplayList* DisplayOf(ScriptObject* self) { return AsStage(self)->GetDisplayList(); }
CorePlayer* PlayerOf(ScriptObject* self) {
    DisplayList* display = DisplayOf(self);
    return display != nullptr ? display->GetCorePlayer() : nullptr;
}
ScriptPlayer* RootMovieOf(ScriptObject* self) {
    CorePlayer* player = PlayerOf(self);
    return player != nullptr ? player->RootMovie() : nullptr;
}
PlayerToplevel* TopOf(ScriptObject* self) { return PlayerToplevelOf(AsStage(self)->toplevel()); }
void Relayout(ScriptObject* self) {
    if (CorePlayer* player = PlayerOf(self)) player->ResizeView(DisplayOf(self), StageObject::kResizeReasonScript);
}
}  // namespace

double Stage_getFrameRate(ZvmCore*, ScriptObject* self) {
    ScriptPlayer* movie = RootMovieOf(self);
    return movie != nullptr ? movie->FrameRate() : 0;
}

void Stage_setFrameRate(ZvmCore*, ScriptObject* self, double rate) {
    AsStage(self)->CheckRootAccess();
    // A rate that is no number would give the frame timer no period: it changes nothing.
    if (std::isnan(rate)) return;
    if (rate <= 0) rate = StageObject::kMinFrameRate;
    if (rate >= StageObject::kMaxFrameRate) rate = StageObject::kMaxFrameRate;
    ScriptPlayer* movie = RootMovieOf(self);
    if (movie == nullptr) return;
    movie->SetFrameRate(rate);
    CorePlayer* player = PlayerOf(self);
    if (player->telemetry != nullptr && player->telemetry->active)
        player->telemetry->WriteNumbersMetric(".as.framerate", rate, movie->FrameIntervalMs());
    // The new period counts from now, and the core loop's wait is cut to it.
    const double next = player->GetTime() + movie->FrameIntervalMs();
    player->idealFrameTime = next;
    player->nextFrameTime = next;
    player->UpdateNextDeadline();
    player->WakeCoreLoop();
}

void Stage_invalidate(ZvmCore* core, ScriptObject* self) { AsStage(self)->Invalidate(core->codeContext()); }

String* Stage_getScaleMode(ZvmCore*, ScriptObject* self) {
    AsStage(self)->CheckRootAccess();
    DisplayList* display = DisplayOf(self);
    const uint32_t mode = display != nullptr ? display->stageMode & DisplayList::kScaleModeMask : 0;
    return TopOf(self)->EnumToString(kScaleModes, static_cast<int32_t>(mode));
}

void Stage_setScaleMode(ZvmCore*, ScriptObject* self, String* value) {
    AsStage(self)->CheckRootAccess();
    const auto mode = static_cast<uint32_t>(TopOf(self)->StringToEnum(kScaleModes, value));
    DisplayList* display = DisplayOf(self);
    if (display == nullptr || (display->stageMode & DisplayList::kScaleModeMask) == mode) return;
    display->stageMode = (display->stageMode & ~DisplayList::kScaleModeMask) | mode;
    Relayout(self);
}

String* Stage_getAlign(ZvmCore* core, ScriptObject* self) {
    AsStage(self)->CheckRootAccess();
    DisplayList* display = DisplayOf(self);
    const uint32_t mode = display != nullptr ? display->stageMode : 0;
    char text[5] = {};
    int32_t n = 0;
    if (mode & DisplayList::kAlignTop) text[n++] = 'T';
    if (mode & DisplayList::kAlignBottom) text[n++] = 'B';
    if (mode & DisplayList::kAlignLeft) text[n++] = 'L';
    if (mode & DisplayList::kAlignRight) text[n++] = 'R';
    return core->internString(core->newStringLatin1(text, n));
}

void Stage_setAlign(ZvmCore*, ScriptObject* self, String* value) {
    AsStage(self)->CheckRootAccess();
    TopOf(self)->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, "align");
    uint32_t bits = 0;
    for (int32_t i = 0; i < value->length(); ++i) {
        char16_t unit = value->charAt(i);
        // Lower-case letters count as their capitals.
        if (unit > 96) unit = static_cast<char16_t>(unit - 32);
        if (unit == u'L') bits |= DisplayList::kAlignLeft;
        if (unit == u'T') bits |= DisplayList::kAlignTop;
        if (unit == u'R') bits |= DisplayList::kAlignRight;
        if (unit == u'B') bits |= DisplayList::kAlignBottom;
    }
    constexpr uint32_t kAlignBits =
        DisplayList::kAlignLeft | DisplayList::kAlignRight | DisplayList::kAlignTop | DisplayList::kAlignBottom;
    DisplayList* display = DisplayOf(self);
    if (display == nullptr || (display->stageMode & kAlignBits) == bits) return;
    display->stageMode = (display->stageMode & ~kAlignBits) | bits;
    Relayout(self);
}

int32_t Stage_getStageWidth(ZvmCore*, ScriptObject* self) {
    AsStage(self)->CheckRootAccess();
    return AsStage(self)->StageSize(false);
}

int32_t Stage_getStageHeight(ZvmCore*, ScriptObject* self) {
    AsStage(self)->CheckRootAccess();
    return AsStage(self)->StageSize(true);
}

namespace {
// Only a stage that is not scaled changes its window's size.
void ResizeStage(ScriptObject* self, int32_t value, bool height) {
    if (value <= 0) return;
    const int32_t width = height ? AsStage(self)->StageSize(false) : value;
    const int32_t tall = height ? value : AsStage(self)->StageSize(true);
    AsStage(self)->CheckRootAccess();
    DisplayList* display = DisplayOf(self);
    if (display == nullptr || (display->stageMode & DisplayList::kScaleModeMask) != DisplayList::kNoScale) return;
    PlayerOf(self)->ResizeStage(width, tall, height ? 1 : 0);
    Relayout(self);
}
}  // namespace

void Stage_setStageWidth(ZvmCore*, ScriptObject* self, int32_t value) { ResizeStage(self, value, false); }

void Stage_setStageHeight(ZvmCore*, ScriptObject* self, int32_t value) { ResizeStage(self, value, true); }

uint32_t Stage_getColor(ZvmCore*, ScriptObject* self) {
    ScriptPlayer* movie = RootMovieOf(self);
    return movie != nullptr ? 0xFF000000u | movie->BackgroundColor() : 0xFF000000u;
}

void Stage_setColor(ZvmCore*, ScriptObject* self, uint32_t color) {
    AsStage(self)->CheckRootAccess();
    if (ScriptPlayer* movie = RootMovieOf(self)) movie->SetBackgroundColor(color & 0xFFFFFFu);
    if (DisplayList* display = DisplayOf(self)) display->InvalidateStage();
}

String* Stage_getQuality(ZvmCore* core, ScriptObject* self) {
    AsStage(self)->CheckRootAccess();
    CorePlayer* player = PlayerOf(self);
    return core->internConstantString(player != nullptr ? player->GetQualityName() : "HIGH");
}

void Stage_setQuality(ZvmCore*, ScriptObject* self, String* value) {
    AsStage(self)->CheckRootAccess();
    TopOf(self)->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, "quality");
    // Every name the player knows is short and plain: anything longer or wider is none of them.
    char name[16] = {};
    if (value->length() >= static_cast<int32_t>(sizeof name)) return;
    for (int32_t i = 0; i < value->length(); ++i) {
        const char16_t unit = value->charAt(i);
        if (unit == 0 || unit > 0x7F) return;
        name[i] = static_cast<char>(unit);
    }
    if (CorePlayer* player = PlayerOf(self)) player->SetQuality(name);
}

bool Stage_getStageFocusRect(ZvmCore*, ScriptObject* self) {
    AsStage(self)->CheckRootAccess();
    DisplayList* display = DisplayOf(self);
    return display != nullptr && display->focusRectEnabled;
}

void Stage_setStageFocusRect(ZvmCore*, ScriptObject* self, bool on) {
    AsStage(self)->CheckRootAccess();
    if (DisplayList* display = DisplayOf(self)) display->focusRectEnabled = on;
}

bool Stage_getShowDefaultContextMenu(ZvmCore*, ScriptObject* self) {
    AsStage(self)->CheckRootAccess();
    DisplayList* display = DisplayOf(self);
    return display == nullptr || display->showMenu;
}

void Stage_setShowDefaultContextMenu(ZvmCore*, ScriptObject* self, bool on) {
    AsStage(self)->CheckRootAccess();
    DisplayList* display = DisplayOf(self);
    if (display == nullptr || display->showMenu == on) return;
    display->showMenu = on;
    PlayerOf(self)->HandShowMenuToPlatform(on, 1);
}

namespace {
// The focused object's script object, or null; hidden when code of another context made it and
// that context does not let the running code in.
DisplayObject* FocusedObject(ZvmCore* core, ScriptObject* self, bool* hidden) {
    *hidden = false;
    DisplayList* display = DisplayOf(self);
    SObject* focus = display != nullptr ? display->focusObject : nullptr;
    auto* object =
        focus != nullptr ? DisplayObject::FromObject(static_cast<ZvmObject*>(focus->GetScriptObject())) : nullptr;
    if (object == nullptr) return nullptr;
    PlayerZvmCore* host = PlayerCoreOf(core);
    const SecurityContext* running = ContextOfRunningCode(host);
    const SecurityContext* owner = ContextOfCode(host, object->CreatorCode());
    *hidden = running != nullptr && owner != nullptr && running != owner && !SecurityContext::CanAccess(running, owner);
    return object;
}
}  // namespace

ScriptObject* Stage_getFocus(ZvmCore* core, ScriptObject* self) {
    bool hidden = false;
    DisplayObject* object = FocusedObject(core, self, &hidden);
    return hidden ? nullptr : reinterpret_cast<ScriptObject*>(object);
}

void Stage_setFocus(ZvmCore*, ScriptObject* self, ScriptObject* object) {
    DisplayList* display = DisplayOf(self);
    if (display == nullptr) return;
    SObject* node = object != nullptr ? reinterpret_cast<DisplayObject*>(object)->node() : nullptr;
    // Only what is on this stage takes the focus: the focus does not keep an object alive, and
    // one off the stage could be collected while the focus still named it.
    if (node != nullptr) {
        const SObject* stage = reinterpret_cast<DisplayObject*>(self)->node();
        const SObject* n = node;
        while (n != nullptr && n != stage) n = n->m_parent;
        if (n == nullptr) return;
    }
    display->SetFocusObject(node, DisplayList::kFocusRestore, false, 0);
}

double Stage_getContentsScaleFactor(ZvmCore*, ScriptObject* self) {
    DisplayList* display = DisplayOf(self);
    return display != nullptr ? static_cast<double>(display->m_scaleFactors.Get(0)) : 1.0;
}

double Stage_getBrowserZoomFactor(ZvmCore*, ScriptObject* self) {
    DisplayList* display = DisplayOf(self);
    return display != nullptr ? static_cast<double>(display->m_scaleFactors.Get(1)) : 1.0;
}

ScriptObject* DisplayObject_getStage(ZvmCore* core, ScriptObject* self) {
    StageObject* stage = PlayerCoreOf(core)->GetStage();
    if (stage == nullptr || stage->node() == nullptr) return nullptr;
    const SObject* document = PlayerCoreOf(core)->DocumentUnderConstruction();
    for (const SObject* n = reinterpret_cast<DisplayObject*>(self)->node(); n != nullptr; n = n->m_parent) {
        if (n == stage->node() || n == document) return reinterpret_cast<ScriptObject*>(stage);
    }
    return nullptr;
}

String* Stage_getDisplayState(ZvmCore*, ScriptObject* self) {
    AsStage(self)->CheckRootAccess();
    return AsStage(self)->Profile()->GetDisplayState();
}

void Stage_setDisplayState(ZvmCore*, ScriptObject* self, String* value) {
    AsStage(self)->CheckRootAccess();
    AsStage(self)->Profile()->SetDisplayState(value);
}

bool Stage_getMouseLock(ZvmCore*, ScriptObject* self) {
    AsStage(self)->CheckRootAccess();
    CorePlayer* player = PlayerOf(self);
    View* view = player != nullptr ? player->GetView() : nullptr;
    return view != nullptr && view->IsMouseLocked();
}

void Stage_setMouseLock(ZvmCore*, ScriptObject* self, bool on) {
    AsStage(self)->CheckRootAccess();
    // The pointer is locked only in full screen.
    CorePlayer* player = PlayerOf(self);
    if (player == nullptr || !player->IsViewFullScreen()) {
        TopOf(self)->throwErrorOfClass(Toplevel::kErrorClassIndex, kMouseLockOutsideFullScreenError);
    }
    if (View* view = player->GetView()) view->SetMouseLock(on);
}

bool Stage_isFocusInaccessible(ZvmCore* core, ScriptObject* self) {
    bool hidden = false;
    FocusedObject(core, self, &hidden);
    return hidden;
}

void Stage_requireOwnerPermissions(ZvmCore*, ScriptObject* self) { AsStage(self)->CheckRootAccess(); }

String* Stage_getColorCorrection(ZvmCore*, ScriptObject* self) {
    AsStage(self)->CheckRootAccess();
    CorePlayer* player = PlayerOf(self);
    return TopOf(self)->EnumToString(kColorCorrections, player != nullptr ? player->colorCorrection : 0);
}

void Stage_setColorCorrection(ZvmCore*, ScriptObject* self, String* value) {
    AsStage(self)->CheckRootAccess();
    PlayerToplevel* top = TopOf(self);
    top->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, "colorCorrection");
    const int32_t mode = top->StringToEnum(kColorCorrections, value);
    if (CorePlayer* player = PlayerOf(self)) player->SetColorCorrection(mode);
}

String* Stage_getColorCorrectionSupport(ZvmCore* core, ScriptObject* self) {
    CorePlayer* player = PlayerOf(self);
    if (player == nullptr || player->ColorManagementSupport() != 2) return core->internConstantString("unsupported");
    return core->internConstantString(player->colorCorrectionDefaultOn ? "defaultOn" : "defaultOff");
}

void Stage_checkChildAccess(ZvmCore* core, ScriptObject* self, int32_t index, String* member) {
    StageObject* stage = AsStage(self);
    if (index < 0 || index >= stage->NumChildren())
        stage->toplevel()->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, ContainerObject::kIndexError);
    SecurityContext* running = PlayerCoreOf(core)->contentSecurityContext();
    SecurityContext* owner = stage->ChildAt(index)->GetSecurityContext();
    if (running == nullptr || owner == nullptr || running == owner || SecurityContext::CanAccess(running, owner))
        return;
    stage->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kChildAccessError, member,
                                         core->newStringUTF8(running->GetURL()), core->newStringUTF8(owner->GetURL()));
}

bool Stage_isMainPlayer(ZvmCore* core, ScriptObject*) { return PlayerCoreOf(core)->settings().mainPlayer; }

void Window_checkPlayer(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (!host->settings().mainPlayer) host->toplevel()->throwIllegalOperationError(kNotTopLevelPlayerError);
}

}  // namespace zvmglue
