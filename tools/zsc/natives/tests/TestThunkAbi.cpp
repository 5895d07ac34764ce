#include "TestThunkAbi.h"

#include <cmath>

ThunkAtom TestAtoms::add(TestValue v) {
    m_values.push_back(std::move(v));
    return ThunkAtom(m_values.size());  // 0 is no atom
}

ThunkAtom TestAtoms::number(double d) { return add(TestValue::of(TestValue::kNumber, d)); }

ThunkAtom TestAtoms::integer(int32_t i) { return add(TestValue::of(TestValue::kInt, i)); }

ThunkAtom TestAtoms::text(const std::string& s) {
    TestValue v = TestValue::of(TestValue::kString);
    v.text = s;
    return add(v);
}

ThunkAtom TestAtoms::object(int id) {
    TestValue v = TestValue::of(TestValue::kObject);
    v.object = id;
    return add(v);
}

const TestValue& TestAtoms::at(ThunkAtom a) const {
    if (a == 0 || a > m_values.size()) throw std::out_of_range("not an atom of this table");
    return m_values[a - 1];
}

String* TestAtoms::string(const std::string& s) {
    m_strings.push_back(s);
    return reinterpret_cast<String*>(&m_strings.back());
}

const std::string& TestAtoms::textOf(String* s) { return *reinterpret_cast<const std::string*>(s); }

ScriptObject* TestAtoms::scriptObject(int id) {
    m_objects.push_back(id);
    return reinterpret_cast<ScriptObject*>(&m_objects.back());
}

int TestAtoms::idOf(ScriptObject* o) { return *reinterpret_cast<const int*>(o); }

namespace {

double numberOf(const TestValue& v) {
    switch (v.kind) {
    case TestValue::kUndefined: return std::nan("");
    case TestValue::kNull: return 0;
    case TestValue::kBoolean: return v.boolean ? 1 : 0;
    case TestValue::kString: return std::stod(v.text);
    case TestValue::kObject: return std::nan("");
    default: return v.number;
    }
}

uint32_t uint32Of(double d) {
    if (!std::isfinite(d)) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    return uint32_t(m < 0 ? m + 4294967296.0 : m);
}

}  // namespace

int32_t thunkToInt(ZvmCore* core, ThunkAtom value) {
    return int32_t(uint32Of(numberOf(TestAtoms::of(core).at(value))));
}
uint32_t thunkToUint(ZvmCore* core, ThunkAtom value) { return uint32Of(numberOf(TestAtoms::of(core).at(value))); }
double thunkToNumber(ZvmCore* core, ThunkAtom value) { return numberOf(TestAtoms::of(core).at(value)); }
bool thunkToBoolean(ZvmCore* core, ThunkAtom value) {
    const TestValue& v = TestAtoms::of(core).at(value);
    if (v.kind == TestValue::kString) return !v.text.empty();
    if (v.kind == TestValue::kObject) return true;
    double d = numberOf(v);
    return d != 0 && !std::isnan(d);
}
String* thunkToString(ZvmCore* core, ThunkAtom value) {
    TestAtoms& atoms = TestAtoms::of(core);
    const TestValue& v = atoms.at(value);
    if (v.kind == TestValue::kNull || v.kind == TestValue::kUndefined) return nullptr;
    return atoms.string(v.kind == TestValue::kString ? v.text : std::to_string(numberOf(v)));
}
ScriptObject* thunkToObject(ZvmCore* core, ThunkAtom value) {
    TestAtoms& atoms = TestAtoms::of(core);
    const TestValue& v = atoms.at(value);
    return v.kind == TestValue::kObject ? atoms.scriptObject(v.object) : nullptr;
}

ThunkAtom thunkToObjectAtom(ZvmCore* core, ThunkAtom value) {
    return TestAtoms::of(core).at(value).kind == TestValue::kUndefined ? thunkNull(core) : value;
}

ThunkAtom thunkUndefined(ZvmCore* core) { return TestAtoms::of(core).add(TestValue{}); }
ThunkAtom thunkNull(ZvmCore* core) { return TestAtoms::of(core).add(TestValue::of(TestValue::kNull)); }
ThunkAtom thunkFromInt(ZvmCore* core, int32_t value) { return TestAtoms::of(core).integer(value); }
ThunkAtom thunkFromUint(ZvmCore* core, uint32_t value) {
    return TestAtoms::of(core).add(TestValue::of(TestValue::kUint, value));
}
ThunkAtom thunkFromNumber(ZvmCore* core, double value) { return TestAtoms::of(core).number(value); }
ThunkAtom thunkFromBoolean(ZvmCore* core, bool value) {
    return TestAtoms::of(core).add(TestValue::of(TestValue::kBoolean, value));
}
ThunkAtom thunkFromString(ZvmCore* core, String* value) {
    return value ? TestAtoms::of(core).text(TestAtoms::textOf(value)) : thunkNull(core);
}
ThunkAtom thunkFromObject(ZvmCore* core, ScriptObject* value) {
    return value ? TestAtoms::of(core).object(TestAtoms::idOf(value)) : thunkNull(core);
}

String* thunkConstantString(ZvmCore* core, const char* utf8, uint32_t length) {
    return TestAtoms::of(core).string(std::string(utf8, length));
}

void thunkEnterFrame(ZvmCore* core, ThunkFrame*) { ++TestAtoms::of(core).framesEntered; }
void thunkLeaveFrame(ZvmCore* core, ThunkFrame*) { ++TestAtoms::of(core).framesLeft; }

void thunkNativeMissing(ZvmCore*, const char* qualifiedName) { throw MissingNative(qualifiedName); }

ClassClosure* thunkCreateRefusingClass(VTable* cvtable, NativeClassCreator creator) {
    g_lastRefusingClass = {cvtable, creator};
    return nullptr;
}
