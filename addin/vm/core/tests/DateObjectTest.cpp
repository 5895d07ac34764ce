// Date objects over the test builtin library: the class's construction from a time value or from
// local-time components, its call, and the natives as the object's members.

#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <string>

#include "ObjectFixture.h"
#include "vm/core/builtins/DateObject.h"
#include "vm/memory/VMPlatform.h"

namespace {

class DateObjectTest : public ObjectFixture {
protected:
    DateClass* dateClass() { return static_cast<DateClass*>(builtin(Toplevel::kDateClassIndex)); }
    Atom num(double d) { return keepAtom(core()->doubleToAtom(d)); }
    DateObject* made(std::initializer_list<Atom> args) {
        return keep(static_cast<DateObject*>(atomPtr(construct(dateClass(), args))));
    }
    static std::string time(double t) {
        if (std::isnan(t)) return "NaN";
        if (t == 0 && std::signbit(t)) return "-0";
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", t);
        return text;
    }
    // Local components as y-m-d h:m:s.ms, as the local getters read them.
    static std::string local(const DateObject* d) {
        if (std::isnan(d->valueOf())) return "Invalid Date";
        char text[80];
        std::snprintf(text, sizeof text, "%.0f-%.0f-%.0f %.0f:%.0f:%.0f.%.0f", d->getFullYear(), d->getMonth() + 1,
                      d->getDate(), d->getHours(), d->getMinutes(), d->getSeconds(), d->getMilliseconds());
        return text;
    }
};

TEST_F(DateObjectTest, ConstructionFromATimeValueIsClipped) {
    struct Row {
        const char* what;
        Atom arg;
        std::string expected;
    } rows[] = {
        {"0", ZvmCore::intToAtom(0), "0"},
        {"8.64e15", num(8.64e15), "8640000000000000"},
        {"8.64e15 + 1", num(8.64e15 + 1), "NaN"},
        {"-8.64e15", num(-8.64e15), "-8640000000000000"},
        {"-0.5 is +0", num(-0.5), "0"},
        {"1.9 truncates", num(1.9), "1"},
        {"NaN", num(std::nan("")), "NaN"},
        {"infinity", num(std::numeric_limits<double>::infinity()), "NaN"},
        {"undefined", kUndefinedAtom, "NaN"},
        {"null is 0", kNullAtom, "0"},
        {"true is 1", kTrueAtom, "1"},
        {"a text with its offset is parsed", str("Thu Jan 1 00:00:00 GMT-0800 1970"), "28800000"},
        {"a text beyond the clip", str("Jan 1 300000 UTC"), "NaN"},
        {"a text that is no date", str("soon"), "NaN"},
    };
    for (const Row& r : rows) EXPECT_EQ(time(made({r.arg})->valueOf()), r.expected) << r.what;
}

TEST_F(DateObjectTest, ConstructionFromLocalComponents) {
    auto i = [](int32_t v) { return ZvmCore::intToAtom(v); };
    struct Row {
        const char* what;
        std::function<DateObject*()> make;
        std::string expected;
    } rows[] = {
        {"year and month: day 1, midnight", [&] { return made({i(2020), i(5)}); }, "2020-6-1 0:0:0.0"},
        {"all seven", [&] { return made({i(2021), i(1), i(28), i(13), i(45), i(30), i(250)}); }, "2021-2-28 13:45:30.250"},
        {"an eighth is not read", [&] { return made({i(2021), i(0), i(2), i(3), i(4), i(5), i(6), str("x")}); },
         "2021-1-2 3:4:5.6"},
        {"year 99 is 1999", [&] { return made({i(99), i(0), i(15), i(12)}); }, "1999-1-15 12:0:0.0"},
        {"year -1 is 1899", [&] { return made({i(-1), i(0), i(15), i(12)}); }, "1899-1-15 12:0:0.0"},
        {"month 12 is January of the next year", [&] { return made({i(2000), i(12), i(1), i(12)}); }, "2001-1-1 12:0:0.0"},
        {"numbers from texts", [&] { return made({str("2010"), str("3"), str("4"), str("5")}); }, "2010-4-4 5:0:0.0"},
        {"a NaN part", [&] { return made({i(2000), num(std::nan(""))}); }, "Invalid Date"},
    };
    for (const Row& r : rows) EXPECT_EQ(local(r.make()), r.expected) << r.what;
    // Components are not clipped: a date past the time range is kept as computed.
    EXPECT_GT(made({i(300000), i(0)})->valueOf(), 8.64e15);
}

TEST_F(DateObjectTest, NowCallAndTheNativesAsMembers) {
    double before = zvm::Platform::currentTimeMillis();
    DateObject* now = made({});
    double after = zvm::Platform::currentTimeMillis();
    EXPECT_GE(now->valueOf(), std::floor(before));
    EXPECT_LE(now->valueOf(), after);
    EXPECT_EQ(now->getDelegate(), dateClass()->prototypePtr());
    EXPECT_TRUE(dateClass()->isInstance(now->toAtom()));

    // Date(...) is the text of now, whatever the arguments.
    Atom nowText = keepAtom(call(dateClass(), {ZvmCore::intToAtom(0)}));
    ASSERT_EQ(atomKind(nowText), kStringType);
    EXPECT_TRUE(std::regex_match(text(static_cast<String*>(atomPtr(nowText))),
                                 std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d+ \\d\\d:\\d\\d:\\d\\d GMT[+-]\\d{4} \\d+")));

    DateObject* d = made({ZvmCore::intToAtom(0)});
    EXPECT_EQ(text(d->_toString(DateValue::kTextUTC)), "Thu Jan 1 00:00:00 1970 UTC");
    EXPECT_EQ(time(d->_setTime(-0.5)), "0");
    Atom args[3] = {ZvmCore::intToAtom(10), ZvmCore::intToAtom(20), ZvmCore::intToAtom(30)};
    // Three arguments to setUTCSeconds: seconds and milliseconds only.
    EXPECT_EQ(time(d->_setUTCSeconds(args, 3)), "10020");
    EXPECT_EQ(d->getUTCMinutes(), 0);
    EXPECT_EQ(time(d->_setUTCMonth(args, 1)), time(DateValue(0).setDate(true, 1970, 10, std::nan("")) + 10020));
    EXPECT_EQ(d->_get(DateValue::kUTCMonth), 10);
    // A date made directly holds its value as given.
    EXPECT_EQ(time(keep(dateClass()->newDate(-0.0))->valueOf()), "-0");
}

}  // namespace
