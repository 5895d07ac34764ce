#include "platform/osx/clipboard/ClipboardFormats.h"

#include <gtest/gtest.h>

namespace clipboard {
namespace {

TEST(ClipboardFormats, TargetsAndFlavorsMapBothWays) {
    struct Row {
        const char* format;
        const char* target;
    };
    const Row rows[] = {{"vex:text", "UTF8_STRING"},
                        {"vex:html", "text/html"},
                        {"vex:rtf", "text/rtf"},
                        {"vex:bitmap", "image/png"},
                        {"vex:url", "text/x-moz-url"},
                        {"vex:file list", "text/uri-list"},
                        {"vex:reference:custom", "vex:reference:custom"},
                        {"app data", "app data"}};
    for (const Row& row : rows) EXPECT_EQ(TargetOfFormat(row.format), row.target) << row.format;
    EXPECT_EQ(FlavorOfTarget("UTF8_STRING"), "vex:text");
    EXPECT_EQ(FlavorOfTarget("vex:reference:vex:serialization:x"), "vex:serialization:x");
    EXPECT_EQ(FlavorOfTarget("vex:serialization:x"), "x");
    EXPECT_EQ(FlavorOfTarget("TARGETS"), std::nullopt);
}

// A custom format under both prefixes is one format; targets outside the table are not reported.
TEST(ClipboardFormats, FormatsListEachFlavorOnceInOwnerOrder) {
    EXPECT_EQ(FormatsOfTargets({"TARGETS", "vex:reference:pt", "text/html", "vex:serialization:pt", "TIMESTAMP",
                                "image/png", "UTF8_STRING", "text/uri-list", "image/jpeg"}),
              (std::vector<std::string>{"pt", "vex:html", "vex:bitmap", "vex:text", "vex:file list"}));
}

TEST(ClipboardFormats, ReferenceRecordIsHonouredOnlyForThisProcessAndExactSize) {
    const std::vector<uint8_t> record = MakeReferenceRecord(0x01020304u, 0x1122334455667788ull);
    EXPECT_EQ(record, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(ReadReferenceRecord(record.data(), record.size(), 0x01020304u), 0x1122334455667788ull);
    EXPECT_EQ(ReadReferenceRecord(record.data(), record.size(), 0x01020305u), std::nullopt);
    std::vector<uint8_t> longer = record;
    longer.push_back(0);
    EXPECT_EQ(ReadReferenceRecord(longer.data(), longer.size(), 0x01020304u), std::nullopt);
    EXPECT_EQ(ReadReferenceRecord(record.data(), 15, 0x01020304u), std::nullopt);
    EXPECT_EQ(ReadReferenceRecord(nullptr, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace clipboard
