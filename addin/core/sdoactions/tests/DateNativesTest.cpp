// The Date class of legacy movies where it differs from ECMAScript or depends on the movie's
// version, in a zone one hour east of UTC without daylight saving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "LegacyCode.h"
#include "TimeZoneForTest.h"

namespace {

using namespace legacycode;

class DateNativesTest : public ::testing::Test {
    TimeZoneForTest m_zone{"Africa/Lagos"};
};

struct Case {
    int32_t version;
    std::string code;  // leaves one value on the stack
    std::string traced;
};

std::string Method(const std::string& date, const char* method, std::initializer_list<std::string> args = {}) {
    return Args(args) + date + Str(method) + "callMethod\n";
}

TEST_F(DateNativesTest, VersionRulesTextFormsAndRefusals) {
    const std::string epoch = New("Date", {Num(0)});
    const std::string jan31 = New("Date", {Num(2021), Num(0), Num(31)});
    const std::vector<Case> cases = {
        {8, epoch, "Thu Jan 1 01:00:00 GMT+0100 1970"},
        {8, Str("at ") + epoch + "add2\n", "at Thu Jan 1 01:00:00 GMT+0100 1970"},
        {8, epoch + Str("Thu Jan 1 01:00:00 GMT+0100 1970") + "equals2\n", "true"},
        {8, New("Date", {Num(5)}) + New("Date", {Num(2)}) + "subtract\n", "3"},
        {8, Method(epoch, "toString"), "Thu Jan 1 01:00:00 GMT+0100 1970"},
        {8, New("Date", {Str("soon")}), "Invalid Date"},
        {8, Method(New("Date", {Num(-5), Num(0)}), "getFullYear"), "1895"},
        {8, Method(New("Date", {Num(-1)}), "getUTCDay"), "3"},
        {8, Method(epoch, "getTimezoneOffset"), "-60"},
        {8, CallMethod("Date", "UTC", {Num(2000)}), "undefined"},
        {8, CallMethod("Date", "UTC", {Num(2000), Num(0)}), "946684800000"},
        // From version 8 the current time is whole milliseconds.
        {8, Method(New("Date"), "getTime") + Num(1) + "modulo\n", "0"},
        {8, Call("Date", {}) + "typeOf\n", "string"},
        // setMonth keeps the day within the new month from version 7 only.
        {7,
         Str("d") + jan31 + "setVariable\n" + Method(Get("d"), "setMonth", {Num(1)}) + "pop\n" +
             Method(Get("d"), "getDate"),
         "28"},
        {6,
         Str("d") + jan31 + "setVariable\n" + Method(Get("d"), "setMonth", {Num(1)}) + "pop\n" +
             Method(Get("d"), "getMonth"),
         "2"},
        // A NaN month counts as January; an invalid date's setters keep it invalid.
        {8,
         Str("d") + jan31 + "setVariable\n" + Method(Get("d"), "setMonth", {Str("x"), Num(2)}) + "pop\n" +
             Method(Get("d"), "getMonth"),
         "0"},
        {8, Method(New("Date", {Str("soon")}), "setHours", {Num(1)}), "NaN"},
        // A time given alone is kept unclipped; far times still read and print without failing.
        {8, New("Date", {"push double:1e300\n"}), "Invalid Date"},
        {8, Method(New("Date", {"push double:-1e300\n"}), "getFullYear"), "NaN"},
        {8, Method(New("Date", {"push double:8.64e16\n"}), "getTime"), "8.64e+16"},
        {8, Method(New("Date", {"push double:8.64e16\n"}), "setMinutes", {Num(1)}), "NaN"},
        // The members answer only Dates.
        {8, Args({New("Object")}) + Get("Date.prototype.getTime") + Str("call") + "callMethod\n", "undefined"},
        {8, Args({New("Date", {Num(7)})}) + Get("Date.prototype.getTime") + Str("call") + "callMethod\n", "7"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = ActionRun::Lines(c.version, Trace(c.code));
        ASSERT_EQ(lines.size(), 1U) << c.code;
        EXPECT_EQ(lines[0], c.traced) << "version " << c.version << ": " << c.code;
    }
}

// Arguments are read up to the first undefined one: the conversion of a later one never runs.
TEST_F(DateNativesTest, ArgumentsEndAtTheFirstUndefinedOne) {
    const std::string valueOf = Function("f", {}, Trace(Str("converted")) + Num(3) + "return\n");
    const std::string code = Var("o", New("Object")) + SetMember("o", "valueOf", valueOf) +
                             Var("d", New("Date", {Num(2000), "push undefined\n", Get("o")})) +
                             Trace(CallMethod("d", "getTime", {})) + Var("u", New("Date", {Num(2000), Get("o")})) +
                             Trace(CallMethod("u", "getMonth", {}));
    EXPECT_EQ(ActionRun::Lines(8, code), (std::vector<std::string>{"2000", "converted", "3"}));
}

}  // namespace
