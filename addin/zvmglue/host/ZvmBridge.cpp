// Values between the script VM and the legacy engine of one player.
#include "zvmglue/host/ZvmBridge.h"

#include <string>

#include "core/DateMath.h"
#include "core/sobject/SObject.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/DateObject.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

ZvmConversionTable::ZvmConversionTable(zvm::GC* gc) : m_slots(kInitialCapacity) {
    if (gc != nullptr) m_root = std::make_unique<zvm::GCRoot>(gc, m_slots.data(), m_slots.size() * sizeof(Slot));
}

ZvmConversionTable::~ZvmConversionTable() = default;

ZvmConversionTable::Slot* ZvmConversionTable::Probe(uintptr_t key, bool forInsert) {
    const size_t mask = m_slots.size() - 1;
    Slot* firstFree = nullptr;
    size_t at = (key >> 3) & mask;
    for (size_t step = 1; step <= m_slots.size(); ++step) {
        Slot& slot = m_slots[at];
        if (slot.key == key) return &slot;
        if (slot.key == kEmpty) return forInsert ? (firstFree != nullptr ? firstFree : &slot) : nullptr;
        if (slot.key == kRemoved && firstFree == nullptr) firstFree = &slot;
        at = (at + step) & mask;
    }
    return forInsert ? firstFree : nullptr;
}

const ZvmConversionTable::Slot* ZvmConversionTable::Probe(uintptr_t key) const {
    return const_cast<ZvmConversionTable*>(this)->Probe(key, false);
}

uintptr_t ZvmConversionTable::Find(const void* key) const {
    const Slot* slot = Probe(reinterpret_cast<uintptr_t>(key));
    return slot != nullptr ? slot->value : 0;
}

void ZvmConversionTable::Insert(const void* key, uintptr_t value) {
    const auto k = reinterpret_cast<uintptr_t>(key);
    if (k <= kRemoved) return;  // the two marks are no sources
    if (Slot* present = Probe(k, false)) {
        present->value = value;
        return;
    }
    if ((m_used + 1) * 4 >= m_slots.size() * 3) {
        size_t capacity = m_slots.size();
        if (capacity < 2 * m_live)
            capacity *= 2;
        else if (capacity > kInitialCapacity && 5 * m_live < capacity)
            capacity /= 2;
        Rebuild(capacity);
    }
    Slot* slot = Probe(k, true);
    if (slot->key == kEmpty) ++m_used;
    slot->key = k;
    slot->value = value;
    ++m_live;
}

bool ZvmConversionTable::Remove(const void* key) {
    Slot* slot = Probe(reinterpret_cast<uintptr_t>(key), false);
    if (slot == nullptr) return false;
    slot->key = kRemoved;
    slot->value = 0;
    --m_live;
    return true;
}

void ZvmConversionTable::Rebuild(size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(m_slots);
    m_used = m_live = 0;
    // The new slots are the root from now on; the old ones still hold every object meanwhile.
    std::unique_ptr<zvm::GCRoot> oldRoot = std::move(m_root);
    if (oldRoot != nullptr)
        m_root = std::make_unique<zvm::GCRoot>(oldRoot->gc(), m_slots.data(), m_slots.size() * sizeof(Slot));
    for (const Slot& slot : old)
        if (slot.key > kRemoved) {
            Slot* to = Probe(slot.key, true);
            *to = slot;
            ++m_used;
            ++m_live;
        }
}

namespace {

std::string Utf8(ZvmCore* core, Atom text) {
    String* s = core->string(text);
    if (s == nullptr) return {};
    StringUtf8Buffer buffer(s);
    return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
}

ScriptAtom ToLegacy(Toplevel* toplevel, ActionInterpreter* in, Atom value, ZvmConversionTable* table, int32_t depth) {
    ZvmCore* core = toplevel->core();
    if (atomIsNull(value)) return ScriptAtom::Null();
    switch (atomKind(value)) {
    case kBooleanType: return ScriptAtom::FromBoolean(value == kTrueAtom);
    case kIntegerType:
    case kDoubleType: return ZvmBridgeLegacy::NewNumber(in, core->number(value));
    case kStringType: return ZvmBridgeLegacy::NewString(in, Utf8(core, value));
    case kObjectType: break;
    default: return ScriptAtom::Undefined();
    }
    auto* object = static_cast<ZvmObject*>(atomPtr(value));
    ScriptThread* timeline = PlayerZvmCore::s_hooks.spriteTimeline != nullptr
                                 ? PlayerZvmCore::s_hooks.spriteTimeline(core, object)
                                 : nullptr;
    if (timeline != nullptr) return ZvmBridgeLegacy::ClipReference(in, timeline);
    // A sprite is never copied: one whose node could get no timeline goes over bound to it.
    if (PlayerZvmCore::s_hooks.isSprite != nullptr && PlayerZvmCore::s_hooks.isSprite(core, object))
        return ScriptAtom::FromObjectPtr(ZvmBridgeLegacy::NewPeerObject(in, core->gc(), object));
    if (table == nullptr) return ScriptAtom::FromObjectPtr(ZvmBridgeLegacy::NewPeerObject(in, core->gc(), object));
    if (uintptr_t known = table->Find(object)) return ScriptAtom::FromObjectPtr(reinterpret_cast<ScriptObject*>(known));
    if (depth >= ZvmBridge::kMaxDepth) return ScriptAtom::Undefined();
    ScriptObject* copy = ZvmBridgeLegacy::NewObject(in);
    table->Insert(object, reinterpret_cast<uintptr_t>(copy));
    for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
        const std::string name = Utf8(core, object->nextName(index));
        const ScriptAtom member = ToLegacy(toplevel, in, object->nextValue(index), table, depth + 1);
        ZvmBridgeLegacy::SetOwnVariable(in, copy, name, member);
    }
    return ScriptAtom::FromObjectPtr(copy);
}

Atom ToVm(Toplevel* toplevel, ActionInterpreter* in, ScriptAtom value, ZvmConversionTable* table, int32_t depth) {
    ZvmCore* core = toplevel->core();
    if (value.IsNumber()) return core->doubleToAtom(value.GetNumber());
    if (value.IsString()) {
        const std::string& text = value.GetString16()->text;
        return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()))->toAtom();
    }
    if (value.IsNull()) return kNullAtom;
    if (value.IsBoolean()) return value.GetBoolean() ? kTrueAtom : kFalseAtom;
    if (!value.IsObject()) return kUndefinedAtom;
    ScriptObject* object = value.GetObject();
    if (uintptr_t known = table->Find(object)) return reinterpret_cast<ZvmObject*>(known)->toAtom();
    if (ZvmObject* peer = ZvmBridge::PeerOf(object)) {
        table->Insert(object, reinterpret_cast<uintptr_t>(peer));
        return peer->toAtom();
    }
    double time = 0;
    if (ZvmBridgeLegacy::DateTime(object, &time)) {
        auto* dates = static_cast<DateClass*>(toplevel->getBuiltinClass(Toplevel::kDateClassIndex));
        DateObject* date = dates->newDate(DateMath::TimeClip(time));
        table->Insert(object, reinterpret_cast<uintptr_t>(date));
        return date->toAtom();
    }
    if (depth >= ZvmBridge::kMaxDepth) return kUndefinedAtom;
    const bool array = ZvmBridgeLegacy::IsArray(object);
    ZvmObject* made =
        array ? static_cast<ZvmObject*>(ArrayClass::newArray(toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), 0))
              : toplevel->objectClass()->constructNoArgs();
    table->Insert(object, reinterpret_cast<uintptr_t>(made));
    if (array) {
        for (size_t i = 0; i < ZvmBridgeLegacy::ElementCount(in, object); ++i) {
            const Atom element = ToVm(toplevel, in, ZvmBridgeLegacy::Element(in, object, i), table, depth + 1);
            static_cast<ArrayObject*>(made)->set(static_cast<uint32_t>(i), element);
        }
    }
    std::string name;
    ScriptAtom member;
    for (size_t i = 0; i < ZvmBridgeLegacy::VariableCount(object); ++i) {
        if (!ZvmBridgeLegacy::VisibleVariable(object, i, &name, &member)) continue;
        String* key = core->internStringUTF8(name.data(), static_cast<int32_t>(name.size()));
        made->setAtomProperty(key->toAtom(), ToVm(toplevel, in, member, table, depth + 1));
    }
    return made->toAtom();
}

}  // namespace

namespace ZvmBridge {

ScriptAtom ToZvm1Atom(Toplevel* toplevel, ActionInterpreter* in, Atom value, ZvmConversionTable* table) {
    if (toplevel == nullptr || in == nullptr) return ScriptAtom::Undefined();
    return ToLegacy(toplevel, in, value, table, 0);
}

Atom ToRuz2Atom(Toplevel* toplevel, ActionInterpreter* in, ScriptAtom value) {
    if (toplevel == nullptr || in == nullptr) return kUndefinedAtom;
    ZvmConversionTable table(toplevel->core()->gc());
    return ToVm(toplevel, in, value, &table, 0);
}

ZvmObject* PeerOf(const ScriptObject* object) { return static_cast<ZvmObject*>(ZvmBridgeLegacy::PeerOf(object)); }

}  // namespace ZvmBridge
