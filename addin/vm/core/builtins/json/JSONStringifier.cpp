#include "vm/core/builtins/json/JSONStringifier.h"

#include <cmath>
#include <csetjmp>
#include <string>
#include <vector>

#include "vm/core/ClassClosure.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/core/builtins/TypeDescriber.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr size_t kMaxOutput = 0x7FFFFFFF;

// The working state, on the C++ heap: nothing with a destructor lives on the native stack while
// script code runs.
struct Work {
    Toplevel* toplevel;
    ZvmCore* core;
    ArrayObject* propertyList;
    ZvmObject* replacer;
    std::string gap;
    std::string indent;
    std::vector<ZvmObject*> path;
    std::string out;
    Exception* caught = nullptr;
    String* toJSON;
    Namespace* toJSONNamespace = nullptr;
};

void append(Work* w, const std::string& text) {
    if (w->out.size() + text.size() > kMaxOutput) zvm::GCHeap::signalObjectTooLarge();
    w->out += text;
}

std::string utf8(String* s) {
    StringUtf8Buffer b(s);
    return std::string(b.c_str(), static_cast<size_t>(b.length()));
}

std::string quoted(String* s) {
    std::string in = utf8(s), out = "\"";
    char hex[8];
    for (char ch : in) {
        const auto c = static_cast<uint8_t>(ch);
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20) {
                std::snprintf(hex, sizeof hex, "\\u%04x", c);
                out += hex;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }

bool isInstanceOf(Toplevel* t, uint32_t index, Atom a) {
    ClassClosure* cls = t->getBuiltinClass(index);
    return cls != nullptr && cls->isInstance(a);
}

bool isFunction(Toplevel* t, Atom a) { return isObject(a) && isInstanceOf(t, Toplevel::kFunctionClassIndex, a); }

// Runs work inside an exception frame; false with the exception kept when it throws. The work
// holds only references (nothing with a destructor lives across the jump).
template <class Work_>
bool guarded(Work* w, const Work_& work) {
    ExceptionFrame frame;
    frame.beginTry(w->core);
    if (setjmp(frame.jumpBuffer) == 0) {
        work();
        frame.endTry();
        return true;
    }
    frame.beginCatch();
    w->caught = w->core->pendingException();
    return false;
}

// Calls f with argv[0] the receiver.
bool callGuarded(Work* w, ZvmObject* f, int32_t argc, Atom* argv, Atom* result) {
    return guarded(w, [&] { *result = f->call(argc, argv); });
}

// The native stack check.
bool stackGuarded(Work* w) {
    return guarded(w, [&] { w->core->stackCheck(w->toplevel); });
}

// The public property name of the object (a getter may throw).
bool getGuarded(Work* w, Atom object, String* name, Atom* result) {
    return guarded(w, [&] { *result = w->toplevel->getPublicProperty(object, name); });
}

// The type description of the object's class as the stringifier reads it: bases, variables,
// accessors, metadata and traits, Object's members hidden. Undefined when it has none.
constexpr uint32_t kDeclaredMemberFlags = TypeDescriber::INCLUDE_BASES | TypeDescriber::INCLUDE_VARIABLES |
                                          TypeDescriber::INCLUDE_ACCESSORS | TypeDescriber::INCLUDE_METADATA |
                                          TypeDescriber::INCLUDE_TRAITS | TypeDescriber::HIDE_OBJECT;

Atom member(Work* w, Atom object, const char* name) {
    if (!isObject(object)) return kUndefinedAtom;
    return static_cast<ZvmObject*>(atomPtr(object))->getAtomProperty(w->core->internConstantString(name)->toAtom());
}

// Whether a described member may be written: readable, and no "Transient" metadata.
bool serialisedMember(Work* w, Atom entry) {
    const Atom access = member(w, entry, "access");
    if (atomKind(access) != kStringType) return false;
    String* text = static_cast<String*>(atomPtr(access));
    if (!text->equalsLatin1("readonly") && !text->equalsLatin1("readwrite")) return false;
    const Atom metadata = member(w, entry, "metadata");
    if (!isObject(metadata)) return true;
    auto* list = static_cast<ZvmObject*>(atomPtr(metadata));
    const uint32_t n = list->getLengthProperty();
    for (uint32_t i = 0; i < n; ++i) {
        const Atom name = member(w, list->getUintProperty(i), "name");
        if (atomKind(name) == kStringType && static_cast<String*>(atomPtr(name))->equalsLatin1("Transient"))
            return false;
    }
    return true;
}

Atom keyAtom(Work* w, Atom key) { return atomKind(key) == kIntegerType ? w->core->string(key)->toAtom() : key; }

// A toJSON declared by the value's class, in the namespace given for it, then in the public one;
// else one in the value's own table or its prototype chain.
Atom findToJSON(Work* w, Atom value) {
    if (isObject(value)) {
        ZvmObject* object = static_cast<ZvmObject*>(atomPtr(value));
        TraitsBindings* tb = object->traits() != nullptr ? object->traits()->getTraitsBindings() : nullptr;
        // The public namespace of every API version.
        NamespaceSet* publicSet = w->core->publicNamespaces();
        for (int pass = 0; pass < 2 && tb != nullptr; ++pass) {
            if (pass == 0 && w->toJSONNamespace == nullptr) continue;
            const Multiname name =
                pass == 0 ? Multiname(w->toJSONNamespace, w->toJSON) : Multiname(publicSet, w->toJSON);
            const uintptr_t b = pass == 0 ? tb->findBinding(w->toJSON, w->toJSONNamespace)
                                          : tb->findBindingForSet(w->toJSON, publicSet);
            if (b == 0 || b == TraitsBindings::kAmbiguousBinding) continue;
            return w->toplevel->getPropertyBound(value, &name, object->vtable(), b);
        }
    }
    ZvmObject* o = isObject(value) ? static_cast<ZvmObject*>(atomPtr(value)) : w->toplevel->toPrototype(value);
    Atom found = kUndefinedAtom;
    if (o != nullptr && o->findInChain(w->toJSON->toAtom(), &found)) return found;
    return kUndefinedAtom;
}

int32_t serialise(Work* w, Atom key, Atom holder, const std::string& separator, bool keyOutput, Atom value);

std::string keyPart(Work* w, Atom key, bool keyOutput) {
    if (!keyOutput) return "";
    return quoted(w->core->string(key)) + (w->gap.empty() ? ":" : ": ");
}

int32_t members(Work* w, ZvmObject* o, bool array, uint32_t length) {
    for (ZvmObject* on : w->path) {
        if (on == o) return JSONStringifier::kCycle;
    }
    w->path.push_back(o);
    const std::string oldIndent = w->indent;
    w->indent += w->gap;
    const bool gapped = !w->gap.empty();
    const std::string first = gapped ? "\n" + w->indent : "", later = gapped ? ",\n" + w->indent : ",",
                      closing = gapped ? "\n" + oldIndent : "";
    std::string separator = first;
    bool any = false;
    append(w, array ? "[" : "{");
    auto each = [&](Atom k, Atom v, bool keyOutput) {
        const int32_t r = serialise(w, k, o->toAtom(), separator, keyOutput, v);
        if (r == JSONStringifier::kSkipped && array) {
            append(w, separator + "null");
        } else if (r != JSONStringifier::kWritten && r != JSONStringifier::kSkipped) {
            return r;
        }
        if (r == JSONStringifier::kWritten || array) {
            any = true;
            separator = later;
        }
        return static_cast<int32_t>(JSONStringifier::kWritten);
    };
    int32_t result = JSONStringifier::kWritten;
    if (array) {
        for (uint32_t i = 0; i < length && result == JSONStringifier::kWritten; ++i) {
            result = each(ZvmCore::uintToAtom(i), o->getUintProperty(i), false);
        }
    } else if (w->propertyList != nullptr) {
        for (uint32_t i = 0; i < w->propertyList->length() && result == JSONStringifier::kWritten; ++i) {
            Atom name = w->core->string(w->propertyList->get(i))->toAtom();
            result = each(name, o->getAtomProperty(o->normalizeKey(name)), true);
        }
    } else {
        // The declared variables, then the declared accessors, as the type description lists
        // them; then the enumerable dynamic properties, in enumeration order.
        const Atom traits =
            member(w, TypeDescriber(w->toplevel).describeType(o->toAtom(), kDeclaredMemberFlags), "traits");
        for (const char* kind : {"variables", "accessors"}) {
            const Atom list = member(w, traits, kind);
            if (!isObject(list)) continue;
            auto* entries = static_cast<ZvmObject*>(atomPtr(list));
            const uint32_t n = entries->getLengthProperty();
            for (uint32_t i = 0; i < n && result == JSONStringifier::kWritten; ++i) {
                const Atom entry = entries->getUintProperty(i);
                const Atom name = member(w, entry, "name");
                if (atomKind(name) != kStringType || !serialisedMember(w, entry)) continue;
                Atom value = kUndefinedAtom;
                if (!getGuarded(w, o->toAtom(), static_cast<String*>(atomPtr(name)), &value))
                    result = JSONStringifier::kException;
                else
                    result = each(name, value, true);
            }
        }
        for (int32_t i = o->nextNameIndex(0); i > 0 && result == JSONStringifier::kWritten; i = o->nextNameIndex(i)) {
            Atom name = keyAtom(w, o->nextName(i));
            result = each(name, o->nextValue(i), true);
        }
    }
    if (result == JSONStringifier::kWritten) {
        if (any) append(w, closing);
        append(w, array ? "]" : "}");
    }
    w->indent = oldIndent;
    w->path.pop_back();
    return result;
}

int32_t serialise(Work* w, Atom key, Atom holder, const std::string& separator, bool keyOutput, Atom value) {
    ZvmCore* c = w->core;
    Toplevel* t = w->toplevel;
    if (!stackGuarded(w)) return JSONStringifier::kException;
    if (!atomIsNull(value) && value != kUndefinedAtom) {
        Atom f = findToJSON(w, value);
        if (isFunction(t, f)) {
            Atom argv[2] = {value, keyAtom(w, key)};
            if (!callGuarded(w, static_cast<ZvmObject*>(atomPtr(f)), 1, argv, &value))
                return JSONStringifier::kException;
        }
    }
    if (w->replacer != nullptr) {
        Atom argv[3] = {holder, keyAtom(w, key), value};
        if (!callGuarded(w, w->replacer, 2, argv, &value)) return JSONStringifier::kException;
    }
    const uintptr_t kind = atomKind(value);
    if (value == kUndefinedAtom || kind == kNamespaceType || isFunction(t, value)) return JSONStringifier::kSkipped;
    std::string text;
    if (atomIsNull(value)) {
        text = "null";
    } else if (kind == kBooleanType) {
        text = value == kTrueAtom ? "true" : "false";
    } else if (kind == kIntegerType || kind == kDoubleType) {
        const double d = c->number(value);
        text = std::isfinite(d) ? utf8(c->string(value)) : "null";
    } else if (kind == kStringType) {
        text = quoted(static_cast<String*>(atomPtr(value)));
    } else {
        append(w, separator + keyPart(w, key, keyOutput));
        auto* o = static_cast<ZvmObject*>(atomPtr(value));
        const bool array = isInstanceOf(t, Toplevel::kArrayClassIndex, value) ||
                           isInstanceOf(t, Toplevel::kVectorObjectClassIndex, value) ||
                           isInstanceOf(t, Toplevel::kVectorIntClassIndex, value) ||
                           isInstanceOf(t, Toplevel::kVectorUIntClassIndex, value) ||
                           isInstanceOf(t, Toplevel::kVectorDoubleClassIndex, value);
        return members(w, o, array, array ? o->getLengthProperty() : 0);
    }
    append(w, separator + keyPart(w, key, keyOutput) + text);
    return JSONStringifier::kWritten;
}

}  // namespace

String* JSONStringifier::stringify(Toplevel* toplevel, Atom value, ArrayObject* propertyList, ZvmObject* replacer,
                                   String* gap, Namespace* toJSONNamespace) {
    ZvmCore* c = toplevel->core();
    // The wrapper holds the value under the empty name, as the replacer sees it.
    ZvmObject* wrapper = static_cast<ObjectClass*>(toplevel->objectClass())->createInstance();
    wrapper->setAtomProperty(c->emptyString()->toAtom(), value);
    // Read back into a local set once, before the long-jump target below.
    const Atom start = wrapper->getAtomProperty(c->emptyString()->toAtom());
    String* toJSON = c->internConstantString("toJSON");
    auto* w = new Work{toplevel, c,       propertyList, replacer,       gap != nullptr ? utf8(gap) : "", "", {},
                       "",       nullptr, toJSON,       toJSONNamespace};
    // Nesting deep enough for the stack limit raises the VM's overflow, after the state is freed.
    ExceptionFrame frame;
    frame.beginTry(c);
    if (setjmp(frame.jumpBuffer) != 0) {
        frame.beginCatch();
        delete w;
        c->throwException(c->pendingException());
    }
    const int32_t r = serialise(w, c->emptyString()->toAtom(), wrapper->toAtom(), "", false, start);
    frame.endTry();
    Exception* caught = w->caught;
    String* result = r == kWritten ? c->newStringUTF8(w->out.data(), static_cast<int32_t>(w->out.size())) : nullptr;
    delete w;
    if (r == kCycle) toplevel->throwTypeError(kCyclicStructure, nullptr);
    if (r == kException) c->throwException(caught);
    return result;
}
