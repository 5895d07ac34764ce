#pragma once
// Arrays over the test toplevel: new arrays, C++ callbacks as callable objects, and a listing
// of an object's length and held elements (holes are absent) that Node's side prints alike.

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ObjectFixture.h"
#include "Peer.h"
#include "vm/core/builtins/ArrayObject.h"

constexpr uint32_t kTop = 0xFFFFFFFFu;

// A callable object running a C++ body: callbacks and compare functions without a script.
class TestCallback : public ZvmObject {
public:
    using Body = std::function<Atom(int32_t, Atom*)>;
    TestCallback(VTable* vtable, ZvmObject* delegate, Body* body) : ZvmObject(vtable, delegate), m_body(body) {}
    Atom call(int32_t argc, Atom* argv) override { return (*m_body)(argc, argv); }

private:
    Body* m_body;
};

class ArrayFixture : public ObjectFixture {
protected:
    ClassClosure* arrays() { return builtin(Toplevel::kArrayClassIndex); }
    ArrayObject* fresh() { return keep(ArrayClass::newArray(arrays(), 0u)); }
    static Atom num(uint32_t v) { return ZvmCore::uintToAtom(v); }
    ArrayObject* args(std::initializer_list<Atom> values) {
        std::vector<Atom> v(values);
        return keep(ArrayClass::newArrayFromAtoms(arrays(), v.data(), static_cast<uint32_t>(v.size())));
    }
    Atom callback(TestCallback::Body* body) {
        // Function instances have room for the body pointer before their table.
        ClassClosure* functions = builtin(Toplevel::kFunctionClassIndex);
        VTable* iv = functions->ivtable();
        void* memory = ClassClosure::allocateFor(gc(), sizeof(TestCallback), iv->traits());
        return keep(::new (memory) TestCallback(iv, functions->prototypePtr(), body))->toAtom();
    }

    std::string value(ZvmCore* c, Atom v) {
        if (v == kUndefinedAtom) return "u";
        return text(c->string(v));
    }
    // "length: i=v i=v ..." over the held indexes in ascending order, found by enumeration.
    std::string listing(ZvmObject* o) {
        std::vector<std::pair<uint32_t, std::string>> held;
        for (int32_t k = o->nextNameIndex(0); k != 0; k = o->nextNameIndex(k)) {
            Atom name = o->nextName(k);
            uint32_t index = 0;
            if (atomKind(name) == kIntegerType) {
                index = static_cast<uint32_t>(atomToInt(name));
            } else if (!static_cast<String*>(atomPtr(name))->parseIndex(index)) {
                // 2^32 - 1 is no index but a plain name; Node lists it too.
                if (text(static_cast<String*>(atomPtr(name))) != "4294967295") continue;
                index = kTop;
            }
            held.emplace_back(index, value(core(), o->nextValue(k)));
        }
        std::sort(held.begin(), held.end());
        std::ostringstream out;
        out << o->getLengthProperty() << ":";
        for (const auto& [i, v] : held) out << ' ' << i << '=' << v;
        return out.str();
    }
    // Runs the program in Node and compares the lines it gathered in `out` with ours.
    void expectLikeNode(const std::string& program, const std::vector<std::string>& ours) {
        const std::vector<std::string> expected =
            runPeer("/usr/bin/node", "", program + "console.log(out.join('\\n'));\n", {});
        ASSERT_EQ(expected.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(ours[i], expected[i]) << "line " << i << " after " << (i > 0 ? ours[i - 1] : "");
        }
    }
};
