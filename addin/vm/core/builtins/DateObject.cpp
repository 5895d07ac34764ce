#include "vm/core/builtins/DateObject.h"

#include <limits>

#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

namespace {

constexpr int32_t kComponentArgs = 7;

// Month and later default as the constructor's signature gives them; missing parts of fewer
// than seven arguments are filled, further arguments are not read.
double composeArguments(ZvmCore* c, bool utc, int32_t argc, const Atom* args) {
    double parts[kComponentArgs] = {0, 0, 1, 0, 0, 0, 0};
    for (int32_t i = 0; i < argc && i < kComponentArgs; ++i) parts[i] = c->number(args[i]);
    double time = 0;
    return DateValue::compose(&time, utc, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]);
}

}  // namespace

DateClass::DateClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* DateClass::create(VTable* cvtable) { return createNative<DateClass>(cvtable); }

ZvmObject* DateClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<DateObject>(cls); }

DateObject* DateClass::newDate(double time) {
    // Through the instance table's routine, so the first date installs the class's prototype.
    auto* date = static_cast<DateObject*>(ivtable()->createInstanceProc()(this));
    date->date() = DateValue(time);
    return date;
}

Atom DateClass::construct(int32_t argc, Atom* argv) {
    ZvmCore* c = core();
    double time = std::numeric_limits<double>::quiet_NaN();
    if (argc == 0) {
        DateValue now;
        time = now.setNow();
    } else if (argc == 1) {
        Atom value = argv[1];
        time = atomKind(value) == kStringType && !atomIsNull(value) ? parseText(static_cast<String*>(atomPtr(value)))
                                                                    : DateValue::timeClip(c->number(value));
    } else {
        time = composeArguments(c, false, argc, argv + 1);
    }
    Atom date = newDate(time)->toAtom();
    argv[0] = date;
    return date;
}

Atom DateClass::call(int32_t, Atom*) {
    DateValue now;
    now.setNow();
    return DateNatives::_toString(core(), now, DateValue::kTextFull)->toAtom();
}

double DateClass::parseText(String* text) {
    // The parser never throws, so the copy's destructor always runs. Its value is stored as
    // computed, as a date from components is.
    StringUtf16Buffer units(text);
    return DateValue::parseDateString(units.c_str(), units.length());
}

double DateClass::UTC(int32_t argc, const Atom* argv) { return composeArguments(core(), true, argc, argv); }

double DateClass::parse(Atom text) {
    ZvmCore* c = core();
    return parseText(c->string(text));
}
