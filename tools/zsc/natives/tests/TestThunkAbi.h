#pragma once

// The tests' side of the thunk calling convention: atoms are handles into a table of plain
// values, so that a test sees exactly what a thunk converted and substituted. A core pointer
// names a `TestAtoms`; it is never used as a VM core.

#include "vm/core/ThunkAbi.h"

#include <deque>
#include <stdexcept>
#include <string>

struct TestValue {
    enum Kind { kUndefined, kNull, kInt, kUint, kNumber, kBoolean, kString, kObject } kind = kUndefined;
    double number = 0;
    bool boolean = false;
    std::string text;
    int object = 0;

    static TestValue of(Kind kind, double number = 0) {
        TestValue v;
        v.kind = kind;
        v.number = number;
        v.boolean = number != 0;
        return v;
    }
};

// What thunkNativeMissing throws in tests (the VM raises a script error instead).
// What the last refusing class row handed the VM: the class's vtable and its own creator.
struct RefusingClassCall {
    VTable* cvtable = nullptr;
    NativeClassCreator creator = nullptr;
};
inline RefusingClassCall g_lastRefusingClass;

struct MissingNative : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TestAtoms {
public:
    ThunkAtom add(TestValue v);
    ThunkAtom number(double d);
    ThunkAtom integer(int32_t i);
    ThunkAtom text(const std::string& s);
    ThunkAtom object(int id);
    const TestValue& at(ThunkAtom a) const;

    String* string(const std::string& s);  // a String* the conversions understand
    static const std::string& textOf(String* s);
    ScriptObject* scriptObject(int id);
    static int idOf(ScriptObject* o);

    ZvmCore* core() { return reinterpret_cast<ZvmCore*>(this); }
    static TestAtoms& of(ZvmCore* core) { return *reinterpret_cast<TestAtoms*>(core); }

    int framesEntered = 0;
    int framesLeft = 0;

private:
    std::deque<TestValue> m_values;
    std::deque<std::string> m_strings;
    std::deque<int> m_objects;
};
