#pragma once
// A script Date: an object holding one DateValue, with the Date natives as members that forward
// to DateNatives; DateClass is the class object of Date, whose construction reads the
// arguments as a time value, a text or local-time components, and whose call answers the text
// of the present moment.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/builtins/DateNatives.h"
#include "vm/core/builtins/DateValue.h"

class DateObject : public ZvmObject {
public:
    // An invalid date until its time is set.
    DateObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    DateValue& date() { return m_date; }
    const DateValue& date() const { return m_date; }

    // The natives, receiver first as the native table calls them.
    String* _toString(int32_t kind) { return DateNatives::_toString(core(), m_date, kind); }
    double valueOf() const { return DateNatives::valueOf(m_date); }
    double _setTime(double value) { return DateNatives::_setTime(m_date, value); }
    double _get(int32_t kind) const { return DateNatives::_get(m_date, kind); }
#define ZVM_DATE_OBJECT_GETTER(name, kind)                                                                             \
    double name() const { return DateNatives::name(m_date); }
    ZVM_DATE_GETTERS(ZVM_DATE_OBJECT_GETTER)
#undef ZVM_DATE_OBJECT_GETTER
    // values: the rest arguments of the setter, count of them.
    double _set(int32_t selector, const Atom* values, int32_t count) {
        return DateNatives::_set(core(), m_date, selector, values, count);
    }
#define ZVM_DATE_OBJECT_SETTER(name, selector)                                                                         \
    double name(const Atom* values, int32_t count) { return DateNatives::name(core(), m_date, values, count); }
    ZVM_DATE_SETTERS(ZVM_DATE_OBJECT_SETTER)
#undef ZVM_DATE_OBJECT_SETTER

private:
    DateValue m_date;
};

class DateClass : public ClassClosure {
public:
    explicit DateClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    // An invalid date with the class's prototype: the instance routine.
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    // A Date of the time value as given (no constructor runs): for readers of stored dates.
    DateObject* newDate(double time);

    // No argument: now; one: a text is parsed, anything else is a time value (clipped); two or
    // more: year, month, day (1), hours, minutes, seconds, milliseconds (0) in local time, not
    // clipped.
    Atom construct(int32_t argc, Atom* argv) override;
    // Date(...): the text of the present moment; the arguments are not read.
    Atom call(int32_t argc, Atom* argv) override;

    // The time value a date text names, NaN for none.
    static double parseText(String* text);

    // Date.UTC(year, month, date = 1, hours, minutes, seconds, milliseconds = 0): the components
    // in UTC, not clipped; argv holds the arguments alone.
    double UTC(int32_t argc, const Atom* argv);
    // Date.parse(text): the time value of the argument's text, NaN for none.
    double parse(Atom text);
};
