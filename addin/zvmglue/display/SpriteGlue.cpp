// Sprite and Shape: their drawing surfaces, the sprite's button settings, hit area, dragging,
// sound transform and the construction of its children's script objects.
#include "zvmglue/display/SpriteGlue.h"

#include <cmath>
#include <cstdint>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/display/GraphicsGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ZvmBridgeLegacy.h"
#include "zvmglueNatives.h"

namespace {
// Bounds the walk up from a drop target to its script object (trees nest less deeply).
constexpr int32_t kMaxDropTargetNesting = 4096;
}  // namespace

SpriteObject::SpriteObject(VTable* vtable, ZvmObject* delegate) : ContainerObject(vtable, delegate) {}

SpriteObject::~SpriteObject() {
    m_graphics = nullptr;
    m_hitArea = nullptr;
}

SpriteObject* SpriteObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kSpriteClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<SpriteObject*>(object);
}

bool SpriteObject::GetDefaultTabEnabled() const {
    CorePlayer* player = host() != nullptr ? host()->player() : nullptr;
    return player != nullptr && node() != nullptr ? player->GetObjectBoolProperty(node(), "tabEnabled", buttonMode())
                                                  : buttonMode();
}

GraphicsObject* SpriteObject::GetGraphics() {
    if (m_graphics == nullptr) m_graphics = GraphicsObject::Create(this);
    return static_cast<GraphicsObject*>(m_graphics.get());
}

void SpriteObject::ClearHitCache() {
    if (DisplayList* display = node() != nullptr ? node()->GetDisplayList() : nullptr) display->ClearHitCache();
}

void SpriteObject::SetButtonMode(bool on) {
    if (buttonMode() == on) return;
    SetGlueFlag(kButtonMode, on);
    ClearHitCache();
}

void SpriteObject::SetHitArea(ZvmObject* sprite) {
    m_hitArea = sprite;
    ClearHitCache();
}

void SpriteObject::ConstructChildren() {
    Toplevel* top = toplevel();
    for (SObject* child = node() != nullptr ? node()->m_bottomChild : nullptr; child != nullptr;
         child = child->m_above) {
        auto* object = static_cast<DisplayObject*>(child->GetScriptObject());
        // Nodes that the timelines place get their script objects from the frame's construction
        // pass; a node without one is left to it.
        if (object == nullptr) continue;
        String* name = object->name();
        if (name == nullptr || IndexOf(object) < 0) continue;
        top->setPublicProperty(toAtom(), core()->internString(name), object->toAtom());
    }
    SetGlueFlag(kChildrenConstructed, true);
}

SpriteClass::SpriteClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* SpriteClass::create(VTable* cvtable) { return createNative<SpriteClass>(cvtable); }

ZvmObject* SpriteClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<SpriteObject>(cls); }

ShapeObject::~ShapeObject() { m_graphics = nullptr; }

GraphicsObject* ShapeObject::GetGraphics() {
    if (m_graphics == nullptr) m_graphics = GraphicsObject::Create(this);
    return static_cast<GraphicsObject*>(m_graphics.get());
}

ShapeClass::ShapeClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* ShapeClass::create(VTable* cvtable) { return createNative<ShapeClass>(cvtable); }

ZvmObject* ShapeClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ShapeObject>(cls); }

namespace zvmglue {

namespace {
SpriteObject* AsSprite(ScriptObject* self) { return reinterpret_cast<SpriteObject*>(self); }

// A bound's edge in whole pixels, toward zero; NaN and values beyond the int range at their ends.
int32_t TruncatePixels(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}
}  // namespace

ScriptObject* Sprite_getGraphics(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsSprite(self)->GetGraphics());
}

bool Sprite_getButtonMode(ZvmCore*, ScriptObject* self) { return AsSprite(self)->buttonMode(); }

void Sprite_setButtonMode(ZvmCore*, ScriptObject* self, bool on) { AsSprite(self)->SetButtonMode(on); }

bool Sprite_getUseHandCursor(ZvmCore*, ScriptObject* self) {
    return (AsSprite(self)->GlueFlags() & SpriteObject::kNoHandCursor) == 0;
}

void Sprite_setUseHandCursor(ZvmCore*, ScriptObject* self, bool on) {
    AsSprite(self)->SetNoHandCursor(SpriteObject::kNoHandCursor, !on);
}

ScriptObject* Sprite_getHitArea(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsSprite(self)->hitArea());
}

void Sprite_setHitArea(ZvmCore*, ScriptObject* self, ScriptObject* sprite) {
    AsSprite(self)->SetHitArea(reinterpret_cast<ZvmObject*>(sprite));
}

void Sprite__startDrag(ZvmCore*, ScriptObject* self, bool lockCenter, bool hasBounds, double x, double y, double width,
                       double height) {
    SObject* node = AsSprite(self)->node();
    CorePlayer* player = node != nullptr ? node->GetCorePlayer() : nullptr;
    if (player == nullptr) return;
    // The node itself: a sprite made by script has no timeline, and a timeline's sprite is its
    // timeline's root.
    player->StartDragObject(node, lockCenter ? 1 : 0, hasBounds ? 1 : 0, TruncatePixels(x), TruncatePixels(y),
                            TruncatePixels(x + width), TruncatePixels(y + height));
}

void Sprite_stopDrag(ZvmCore*, ScriptObject* self) {
    SObject* node = AsSprite(self)->node();
    if (CorePlayer* player = node != nullptr ? node->GetCorePlayer() : nullptr) player->StopDrag();
}

void Sprite__startTouchDrag(ZvmCore*, ScriptObject* self, int32_t touchPointID, bool lockCenter, bool hasBounds,
                            double x, double y, double width, double height) {
    SObject* node = AsSprite(self)->node();
    CorePlayer* player = node != nullptr ? node->GetCorePlayer() : nullptr;
    if (player == nullptr) return;
    // As startDrag: the node itself, for sprites script made as for timelines' roots.
    player->StartTouchDragObject(touchPointID, node, lockCenter ? 1 : 0, hasBounds ? 1 : 0, TruncatePixels(x),
                                 TruncatePixels(y), TruncatePixels(x + width), TruncatePixels(y + height));
}

void Sprite_stopTouchDrag(ZvmCore*, ScriptObject* self, int32_t touchPointID) {
    SObject* node = AsSprite(self)->node();
    if (CorePlayer* player = node != nullptr ? node->GetCorePlayer() : nullptr) player->StopTouchDrag(touchPointID);
}

ScriptObject* Sprite_getDropTarget(ZvmCore*, ScriptObject* self) {
    SObject* node = AsSprite(self)->node();
    CorePlayer* player = node != nullptr ? node->GetCorePlayer() : nullptr;
    if (player == nullptr) return nullptr;
    // The innermost object with a script object at or above what the hit found.
    int32_t nesting = 0;
    for (SObject* under = player->DropTargetObject(node); under != nullptr && nesting < kMaxDropTargetNesting;
         under = under->m_parent, ++nesting) {
        if (under->GetScriptObject() != nullptr) return static_cast<ScriptObject*>(under->GetScriptObject());
    }
    return nullptr;
}

void Sprite_constructChildren(ZvmCore*, ScriptObject* self) { AsSprite(self)->ConstructChildren(); }

ScriptObject* Shape_getGraphics(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(reinterpret_cast<ShapeObject*>(self)->GetGraphics());
}

}  // namespace zvmglue

namespace {

bool IsSprite(ZvmCore* core, ZvmObject* object) {
    ClassClosure* sprites = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kSpriteClassId);
    return sprites != nullptr && object->traits() != nullptr && object->traits()->subtypeof(sprites->itraits());
}

// The legacy engine's clips are timelines: a Sprite's node's own, also the empty one of a sprite
// script made; a node that has none yet is given its empty one first. None for other objects.
ScriptThread* SpriteTimeline(ZvmCore* core, ZvmObject* object) {
    DisplayObject* display = DisplayObject::FromObject(object);
    if (display == nullptr || display->node() == nullptr || !IsSprite(core, object)) return nullptr;
    SObject* node = display->node();
    if (node->m_thread == nullptr && node->m_character == nullptr &&
        (display->GlueFlags() & DisplayObject::kBorrowedNode) == 0)
        PlayerCoreOf(core)->CreateNativeSprite(display);
    return node->m_thread;
}

// The display node a bridged legacy object's peer stands for.
SObject* NodeOfObject(void* vmObject) {
    DisplayObject* display = DisplayObject::FromObject(static_cast<ZvmObject*>(vmObject));
    return display != nullptr ? display->node() : nullptr;
}

}  // namespace

void InstallSpriteTimelines() {
    PlayerZvmCore::s_hooks.spriteTimeline = &SpriteTimeline;
    PlayerZvmCore::s_hooks.isSprite = &IsSprite;
    ZvmBridgeLegacy::InstallBridgedDisplayObjects(&NodeOfObject);
}
