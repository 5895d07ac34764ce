#pragma once
// RegExp objects and the String pattern natives over the test builtin library: texts made from
// UTF-8, results spelled as JSON spells them (non-ASCII units escaped), and a replacement
// function whose body is a C++ function.

#include <functional>
#include <string>

#include "ObjectFixture.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/MethodClosure.h"
#include "vm/core/builtins/RegExpObject.h"
#include "vm/core/builtins/StringClass.h"

class RegExpFixture : public ObjectFixture {
protected:
    RegExpClass* regExpClass() { return static_cast<RegExpClass*>(builtin(Toplevel::kRegExpClassIndex)); }
    Atom u(const std::string& utf8) {
        return keepAtom(core()->newStringUTF8(utf8.data(), static_cast<int32_t>(utf8.size()))->toAtom());
    }
    String* us(const std::string& utf8) { return static_cast<String*>(atomPtr(u(utf8))); }
    RegExpObject* re(const std::string& pattern, const char* flags = nullptr) {
        Atom made = flags != nullptr ? construct(regExpClass(), {u(pattern), u(flags)})
                                     : construct(regExpClass(), {u(pattern)});
        return keep(static_cast<RegExpObject*>(atomPtr(made)));
    }

    // A string as JSON.stringify writes it, then every unit above 0x7E as \uXXXX.
    static std::string js(const String* s) {
        if (s == nullptr) return "null";
        std::string out = "\"";
        char hex[8];
        for (int32_t i = 0; i < s->length(); ++i) {
            const char16_t c = s->charAt(i);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\n') {
                out += "\\n";
            } else if (c < 0x20 || c > 0x7E) {
                std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    }
    std::string js(Atom a) {
        if (a == kUndefinedAtom || atomIsNull(a)) return "null";
        if (atomKind(a) == kStringType) return js(static_cast<const String*>(atomPtr(a)));
        if (atomKind(a) == kIntegerType) return std::to_string(atomToInt(a));
        if (atomKind(a) == kObjectType) {
            auto* array = static_cast<ZvmObject*>(atomPtr(a))->asArrayObject();
            if (array != nullptr) {
                std::string out = "[";
                for (uint32_t i = 0; i < array->length(); ++i) out += (i > 0 ? "," : "") + js(array->get(i));
                return out + "]";
            }
        }
        return text(core()->string(a));
    }
    // An exec result: its elements and then its index.
    std::string execText(Atom result) {
        if (atomIsNull(result)) return "null";
        auto* array = static_cast<ZvmObject*>(atomPtr(result))->asArrayObject();
        std::string out = js(result);
        out.pop_back();
        Atom index = array->getAtomProperty(name("index")->toAtom());
        return out + (array->length() > 0 ? "," : "") + js(index) + "]";
    }

    // A Function whose calls run `body` with the arguments (receiver first).
    ZvmObject* function(std::function<Atom(int32_t argc, Atom* argv)> body) {
        s_body = std::move(body);
        UserFile f;
        uint32_t m = f.method(AbcMethod{{0}, 0, 0, kMethodNeedRest, {}, {}});
        f.addClass("F", f.abc.publicName("Object"), 0, {AbcTrait::method(f.abc.publicName("f"), m)});
        ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
        manager->setNative(methodOf(script, m),
                           [](MethodBinding*, int32_t argc, Atom* argv) { return s_body(argc, argv); });
        ZvmObject* o = instance(testClassNamed(script, "F"));
        return keep(MethodClosure::create(toplevel, bindingOf(o, "f"), o->toAtom()));
    }
    static inline std::function<Atom(int32_t, Atom*)> s_body;
};
