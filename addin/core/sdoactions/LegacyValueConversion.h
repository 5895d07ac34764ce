#pragma once
// Legacy script values and the AMF0 values of stored objects and stream messages, both ways.

#include <map>
#include <memory>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeDateObject.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sharedobject/SolValue.h"

// Legacy values as AMF0 values. An object met twice is one value (written as a reference), so
// cycles end; functions, clips and accessors have no stored form and are left out.
class LegacyValueEncoder {
public:
    explicit LegacyValueEncoder(ActionInterpreter* in) : m_in(in) {}

    std::shared_ptr<SolValue> Value(ScriptAtom atom, int depthLeft) {
        if (atom.IsNumber()) return SolValue::Number(atom.GetNumber());
        if (atom.IsBoolean()) return SolValue::Boolean(atom.GetBoolean());
        if (atom.IsString()) return SolValue::String(m_in->ToString(atom));
        if (atom.IsNull()) return SolValue::Of(SolValue::kNull);
        if (!atom.IsObject() || atom.GetObject() == nullptr || depthLeft <= 0)
            return SolValue::Of(SolValue::kUndefined);
        ScriptObject* object = atom.GetObject();
        if (object->m_isFunction || object->m_clip != nullptr) return nullptr;
        if (auto seen = m_seen.find(object); seen != m_seen.end()) return seen->second;
        if (object->m_type == kObjectNumber || object->m_type == kObjectBoolean ||
            object->m_type == kObjectStringObject)
            return Value(object->Primitive(), depthLeft);
        if (object->m_type == kObjectDate) {
            std::shared_ptr<SolValue> date = SolValue::Of(SolValue::kDate);
            date->number = object->Primitive().GetNumber();
            return date;
        }
        std::shared_ptr<SolValue> value = SolValue::Of(object->IsArray() ? SolValue::kEcmaArray : SolValue::kObject);
        m_seen.emplace(object, value);
        // An array's elements are members under their index names.
        Members(object, value.get(), depthLeft);
        return value;
    }

    void Members(ScriptObject* object, SolValue* into, int depthLeft) {
        for (uint32_t i = 0; i < object->UsedSlots(); ++i) {
            const ScriptVariable* variable = object->LiveSlot(i);
            if (variable == nullptr || variable->getter != nullptr || (variable->GetFlags() & kVarDontEnum) != 0)
                continue;
            const ScriptAtom value = variable->Value();  // the conversion may run script
            const std::string name = variable->Name()->text;
            std::shared_ptr<SolValue> member = Value(value, depthLeft - 1);
            if (member != nullptr) into->members.emplace_back(name, std::move(member));
        }
    }

private:
    ActionInterpreter* m_in;
    std::map<const ScriptObject*, std::shared_ptr<SolValue>> m_seen;
};

// A value as sent in a message: functions and clips, which have no wire form, go as undefined.
inline std::shared_ptr<SolValue> LegacyWireValue(LegacyValueEncoder& encoder, ScriptAtom atom) {
    std::shared_ptr<SolValue> value = encoder.Value(atom, SolValue::kMaxNesting);
    return value != nullptr ? value : SolValue::Of(SolValue::kUndefined);
}

// An object or array the engine makes and hands to script alone (a status, a decoded value): it
// lives as long as script reaches it.
inline ScriptObject* NewScriptOnlyObject(ActionInterpreter* in, bool array = false) {
    ScriptObject* object = array ? in->NewArray() : in->NewObject();
    in->Heap().MakeScriptOnly(object);
    return object;
}

// AMF0 values as legacy values, script's alone; a value the file names twice becomes one object.
// XML becomes its text.
class LegacyValueDecoder {
public:
    explicit LegacyValueDecoder(ActionInterpreter* in) : m_in(in) {}

    ScriptAtom Value(const std::shared_ptr<SolValue>& value) {
        if (value == nullptr) return ScriptAtom::Undefined();
        switch (value->marker) {
        case SolValue::kNumber: return m_in->NewNumber(value->number);
        case SolValue::kDate: {
            ScriptObject* date = NewDateObject(m_in, value->number);
            m_in->Heap().MakeScriptOnly(date);
            return ScriptAtom::FromObjectPtr(date);
        }
        case SolValue::kBoolean: return ScriptAtom::FromBoolean(value->boolean);
        case SolValue::kString:
        case SolValue::kLongString:
        case SolValue::kXml: return m_in->NewString(value->text);
        case SolValue::kNull: return ScriptAtom::Null();
        case SolValue::kObject:
        case SolValue::kTypedObject:
        case SolValue::kEcmaArray:
        case SolValue::kStrictArray: break;
        default: return ScriptAtom::Undefined();
        }
        if (auto seen = m_seen.find(value.get()); seen != m_seen.end()) return ScriptAtom::FromObjectPtr(seen->second);
        const bool array = value->marker == SolValue::kEcmaArray || value->marker == SolValue::kStrictArray;
        ScriptObject* object = NewScriptOnlyObject(m_in, array);
        m_seen.emplace(value.get(), object);
        Fill(object, *value);
        return ScriptAtom::FromObjectPtr(object);
    }

    void Fill(ScriptObject* object, const SolValue& value) {
        const ScriptAtom self = ScriptAtom::FromObjectPtr(object);
        for (size_t i = 0; i < value.elements.size(); ++i)
            m_in->SetMember(self, std::to_string(i).c_str(), Value(value.elements[i]));
        for (const auto& [name, member] : value.members) m_in->SetMember(self, m_in->Intern(name), Value(member));
    }

private:
    ActionInterpreter* m_in;
    std::map<const SolValue*, ScriptObject*> m_seen;
};
