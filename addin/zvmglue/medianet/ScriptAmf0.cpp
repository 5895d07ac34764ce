// Script values to and from the AMF0 values of the shared-object codec.
#include "zvmglue/medianet/ScriptAmf0.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/DataIOBase.h"
#include "vm/core/builtins/DateObject.h"
#include "vm/core/builtins/ProxyObject.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/ScriptAmf3Value.h"

namespace {

constexpr int32_t kEOFError = 2030;
constexpr int32_t kNestedTooDeepError = 2130;

std::string Utf8(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer buffer(text);
    return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
}

// A dense array: its enumerable names are exactly 0 .. length - 1.
bool IsDense(ZvmCore* core, ArrayObject* array) {
    const uint32_t length = array->getLengthProperty();
    uint32_t count = 0;
    for (int32_t index = array->nextNameIndex(0); index > 0; index = array->nextNameIndex(index)) {
        const Atom name = array->nextName(index);
        if (atomKind(name) != kIntegerType) {
            String* text = core->string(name);
            char* end = nullptr;
            const std::string digits = Utf8(text);
            const unsigned long number = std::strtoul(digits.c_str(), &end, 10);
            if (digits.empty() || *end != 0 || number >= length) return false;
        } else if (atomToInt(name) < 0 || static_cast<uint64_t>(atomToInt(name)) >= length) {
            return false;
        }
        ++count;
    }
    return count == length;
}

}  // namespace

ScriptAmf0Encoder::ScriptAmf0Encoder(Toplevel* toplevel, bool amf3)
    : m_toplevel(toplevel), m_core(toplevel->core()), m_amf3(amf3) {}

bool ScriptAmf0Encoder::Encode(Atom value, std::shared_ptr<SolValue>* out) {
    if (!m_amf3 || atomIsNull(value) || value == kUndefinedAtom) return Encode(value, SolValue::kMaxNesting, out);
    auto encoded = SolValue::Of(SolValue::kAmf3);
    if (!EncodeScriptAmf3Value(m_toplevel, value, &encoded->text)) return false;
    *out = std::move(encoded);
    return true;
}

bool ScriptAmf0Encoder::Encode(Atom value, int depthLeft, std::shared_ptr<SolValue>* out) {
    ZvmCore* core = m_core;
    auto& seen = m_seen;
    {
        switch (atomKind(value)) {
        case kBooleanType: *out = SolValue::Boolean(value == kTrueAtom); return true;
        case kIntegerType:
        case kDoubleType: *out = SolValue::Number(core->number(value)); return true;
        case kStringType:
            if (atomIsNull(value)) break;
            *out = SolValue::String(Utf8(core->string(value)));
            return true;
        case kObjectType: break;
        default: *out = SolValue::Of(value == kUndefinedAtom ? SolValue::kUndefined : SolValue::kNull); return true;
        }
        if (atomIsNull(value)) {
            *out = SolValue::Of(SolValue::kNull);
            return true;
        }
        auto* object = static_cast<ZvmObject*>(atomPtr(value));
        const auto known = seen.find(object);
        if (known != seen.end()) {
            *out = known->second;
            return true;
        }
        if (auto* date = dynamic_cast<DateObject*>(object)) {
            *out = SolValue::Of(SolValue::kDate);
            (*out)->number = date->date().time();
            return true;
        }
        if (isFunctionObject(object) || dynamic_cast<ProxyObject*>(object) != nullptr) {
            *out = SolValue::Of(SolValue::kUnsupported);
            return true;
        }
        if (depthLeft <= 0) return false;
        auto* array = dynamic_cast<ArrayObject*>(object);
        if (array != nullptr && IsDense(core, array)) {
            auto strict = SolValue::Of(SolValue::kStrictArray);
            seen[object] = strict;
            const uint32_t length = array->getLengthProperty();
            for (uint32_t i = 0; i < length; ++i) {
                std::shared_ptr<SolValue> element;
                if (!Encode(array->get(i), depthLeft - 1, &element)) return false;
                strict->elements.push_back(std::move(element));
            }
            *out = strict;
            return true;
        }
        auto members = SolValue::Of(array != nullptr ? SolValue::kEcmaArray : SolValue::kObject);
        seen[object] = members;
        for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
            const Atom member = object->nextValue(index);
            if (atomKind(member) == kObjectType && !atomIsNull(member) &&
                isFunctionObject(static_cast<ZvmObject*>(atomPtr(member))))
                continue;
            std::shared_ptr<SolValue> converted;
            if (!Encode(member, depthLeft - 1, &converted)) return false;
            members->members.emplace_back(Utf8(core->string(object->nextName(index))), std::move(converted));
        }
        *out = members;
        return true;
    }
}

ScriptAmf0Decoder::ScriptAmf0Decoder(Toplevel* toplevel) : m_toplevel(toplevel), m_core(toplevel->core()) {}

Atom ScriptAmf0Decoder::Decode(const std::shared_ptr<SolValue>& value) {
    Toplevel* toplevel = m_toplevel;
    ZvmCore* core = m_core;
    auto& made = m_made;
    {
        if (value == nullptr) return kNullAtom;
        switch (value->marker) {
        case SolValue::kNumber: return core->doubleToAtom(value->number);
        case SolValue::kBoolean: return value->boolean ? kTrueAtom : kFalseAtom;
        case SolValue::kString:
        case SolValue::kLongString:
        case SolValue::kXml:
            return core->newStringUTF8(value->text.c_str(), static_cast<int32_t>(value->text.size()))->toAtom();
        case SolValue::kNull: return kNullAtom;
        case SolValue::kAmf3: return DecodeScriptAmf3Value(toplevel, value->text);
        case SolValue::kDate: {
            ClassClosure* dates = toplevel->getBuiltinClass(Toplevel::kDateClassIndex);
            Atom argv[2] = {dates->toAtom(), core->doubleToAtom(value->number)};
            return dates->construct(1, argv);
        }
        case SolValue::kObject:
        case SolValue::kTypedObject:
        case SolValue::kEcmaArray:
        case SolValue::kStrictArray: break;
        default: return kUndefinedAtom;
        }
        const auto known = made.find(value.get());
        if (known != made.end()) return known->second;
        ZvmObject* object = nullptr;
        if (value->marker == SolValue::kObject || value->marker == SolValue::kTypedObject)
            object = toplevel->objectClass()->constructNoArgs();
        else
            object = ArrayClass::newArray(toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
        made[value.get()] = object->toAtom();
        for (uint32_t i = 0; i < value->elements.size(); ++i)
            static_cast<ArrayObject*>(object)->set(i, Decode(value->elements[i]));
        for (const auto& [name, member] : value->members) {
            String* key = core->internStringUTF8(name.c_str(), static_cast<int32_t>(name.size()));
            object->setAtomProperty(key->toAtom(), Decode(member));
        }
        return object->toAtom();
    }
}

Atom ReadScriptAmf0Object(Toplevel* toplevel, DataInput* input) {
    ZvmCore* core = toplevel->core();
    Atom result = kUndefinedAtom;
    bool whole = false;
    Exception* failure = nullptr;
    {
        const uint32_t available = input->available();
        const uint8_t* bytes = available > 0 ? input->peekAvailable() : nullptr;
        std::shared_ptr<SolValue> value;
        SolAmf0Reader reader(bytes, bytes != nullptr ? available : 0, 0, Amf0Table::kLoneValue);
        whole = bytes != nullptr && reader.ReadValue(&value);
        if (whole) {
            // The value's bytes are consumed before it is made: making it runs no script on the
            // source, but the source's bytes are only valid until then.
            std::vector<uint8_t> consumed(reader.position());
            input->read(consumed.data(), static_cast<uint32_t>(consumed.size()));
            ScriptAmf0Decoder decoder(toplevel);
            PlayerZvmCore::Guarded(
                core, [&] { result = decoder.Decode(value); }, [&](Exception* exception) { failure = exception; });
        }
    }
    if (failure != nullptr) core->throwException(failure);
    if (!whole) toplevel->throwErrorOfClass(Toplevel::kEOFErrorClassIndex, kEOFError);
    return result;
}

void WriteScriptAmf0Object(Toplevel* toplevel, DataOutput* output, Atom value) {
    ZvmCore* core = toplevel->core();
    bool encoded = false;
    Exception* failure = nullptr;
    {
        std::shared_ptr<SolValue> converted;
        ScriptAmf0Encoder encoder(toplevel);
        encoded = encoder.Encode(value, &converted);
        if (encoded) {
            std::vector<uint8_t> bytes;
            SolAmf0Writer(&bytes, Amf0Table::kLoneValue).PutValue(converted);
            PlayerZvmCore::Guarded(
                core, [&] { output->write(bytes.data(), static_cast<uint32_t>(bytes.size())); },
                [&](Exception* exception) { failure = exception; });
        }
    }
    if (failure != nullptr) core->throwException(failure);
    if (!encoded) toplevel->throwErrorOfClass(Toplevel::kErrorClassIndex, kNestedTooDeepError);
}

void InstallAmf0ObjectEncoding() {
    PlayerZvmCore::s_hooks.readAmf0Object = &ReadScriptAmf0Object;
    PlayerZvmCore::s_hooks.writeAmf0Object = &WriteScriptAmf0Object;
}
