// Every text-returning operation follows one buffer convention: capacity 0 asks for the size,
// a buffer one unit too small is bufferOverflowError, a missing buffer with a capacity is
// illegalArgumentError, and the exact size succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "NumberTestSupport.h"
#include "platform/osx/Mac/NativeCaseMapper.h"
#include "platform/osx/Mac/NativeDateFormat.h"

namespace {

template <typename Char>
using TextOperation = std::function<int32_t(Char* buffer, int32_t capacity, int32_t* status)>;

template <typename Char>
void CheckConvention(const char* name, const TextOperation<Char>& operation) {
    SCOPED_TRACE(name);
    int32_t status = 99;
    const int32_t size = operation(nullptr, 0, &status);
    ASSERT_GT(size, 1);
    EXPECT_FALSE(isFailure(&status));
    std::vector<Char> buffer(static_cast<size_t>(size) + 1, Char('x'));
    EXPECT_EQ(operation(buffer.data(), size - 1, &status), 0);
    EXPECT_EQ(status, kBufferOverflowError);
    EXPECT_EQ(buffer[0], Char(0));
    EXPECT_EQ(operation(nullptr, size, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
    buffer.assign(buffer.size(), Char('x'));
    EXPECT_EQ(operation(buffer.data(), size, &status), size);
    EXPECT_FALSE(isFailure(&status));
    EXPECT_EQ(buffer[static_cast<size_t>(size) - 1], Char(0));
    EXPECT_EQ(buffer[static_cast<size_t>(size)], Char('x'));
}

TEST(BufferConventionTest, EveryTextResult) {
    LocalePtr record = Open("sr-latn-RS-posix@calendar=gregorian");
    using Bytes = TextOperation<char>;
    const std::pair<const char*, Bytes> byteOperations[] = {
        {"getLanguage", [&](char* b, int32_t c, int32_t* s) { return getLanguage(record.get(), b, c, s); }},
        {"getScript", [&](char* b, int32_t c, int32_t* s) { return getScript(record.get(), b, c, s); }},
        {"getRegion", [&](char* b, int32_t c, int32_t* s) { return getRegion(record.get(), b, c, s); }},
        {"getVariant", [&](char* b, int32_t c, int32_t* s) { return getVariant(record.get(), b, c, s); }},
        {"getLocaleName", [&](char* b, int32_t c, int32_t* s) { return getLocaleName(record.get(), b, c, s); }},
        {"getKeywordName", [&](char* b, int32_t c, int32_t* s) { return getKeywordName(record.get(), 0, b, c, s); }},
        {"getKeywordValue",
         [&](char* b, int32_t c, int32_t* s) { return getKeywordValue(record.get(), "calendar", b, c, s); }},
    };
    for (const auto& [name, operation] : byteOperations) CheckConvention<char>(name, operation);

    NumberFormatPtr number = OpenNumberFormat(kCurrencyStyle, "en-US");
    int32_t status = 0;
    NativeDateFormat* date = openDateFormat(kLongStyle, kLongStyle, Open("en-US").get(), &status);
    NativeCaseMapper* mapper = openCaseMapper(Open("de-DE").get(), &status);
    const DateTimeParts parts = {2024, 2, 29, 12, 0, 0, true};
    const char16_t text[] = u"stra\u00DFe";
    using Units = TextOperation<char16_t>;
    const std::pair<const char*, Units> unitOperations[] = {
        {"getTextAttribute", [&](char16_t* b, int32_t c,
                                 int32_t* s) { return getTextAttribute(number.get(), kCurrencyISOCodeText, b, c, s); }},
        {"getGroupingPattern",
         [&](char16_t* b, int32_t c, int32_t* s) { return getGroupingPattern(number.get(), b, c, s); }},
        {"formatInteger",
         [&](char16_t* b, int32_t c, int32_t* s) { return formatInteger(number.get(), -42, b, c, s); }},
        {"formatDouble", [&](char16_t* b, int32_t c,
                             int32_t* s) { return formatDouble(number.get(), 1.5, kShowCurrencySymbol, b, c, s); }},
        {"getPattern", [&](char16_t* b, int32_t c, int32_t* s) { return getPattern(date, b, c, s); }},
        {"formatDate", [&](char16_t* b, int32_t c, int32_t* s) { return formatDate(date, &parts, b, c, s); }},
        {"getName", [&](char16_t* b, int32_t c, int32_t* s) { return getName(date, kMonthNames, 8, b, c, s); }},
        {"convertCase",
         [&](char16_t* b, int32_t c, int32_t* s) { return convertCase(mapper, b, c, text, -1, false, s); }},
    };
    for (const auto& [name, operation] : unitOperations) CheckConvention<char16_t>(name, operation);
    closeDateFormat(date);
    closeCaseMapper(mapper);

    // A missing record or format is illegalArgumentError, with the buffer emptied.
    char bytes[8] = "x";
    EXPECT_EQ(getLocaleName(nullptr, bytes, 8, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
    EXPECT_EQ(bytes[0], 0);
    char16_t units[8] = u"x";
    EXPECT_EQ(formatDouble(nullptr, 1, 0, units, 8, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
    EXPECT_EQ(units[0], 0);
}

}  // namespace
