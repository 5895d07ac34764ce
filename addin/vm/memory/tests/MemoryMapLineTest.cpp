// Lines of the process's memory map as the code-memory checks read them.
#include "vm/memory/MemoryMapLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zvm {
namespace {

struct Case {
    const char* text;
    bool parses;
    uintptr_t low = 0;
    uintptr_t high = 0;
    const char* perms = "";
};

TEST(MemoryMapLineTest, ReadsARangeAndItsPermissionsOrRejectsTheLine) {
    const Case cases[] = {
        {"7f3a1c000000-7f3a1c021000 rw-p 00000000 00:00 0 \n", true, 0x7f3a1c000000, 0x7f3a1c021000, "rw-p"},
        {"55d0c4a00000-55d0c4a2b000 r-xp 00020000 fe:01 1311 /usr/bin/a path with spaces\n", true, 0x55d0c4a00000,
         0x55d0c4a2b000, "r-xp"},
        {"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]", true, 0xffffffffff600000,
         0xffffffffff601000, "--xp"},
        // Fewer letters, and a line cut short after them.
        {"1000-2000 r", true, 0x1000, 0x2000, "r"},
        {"  abc-def rwxps", true, 0xabc, 0xdef, "rwxp"},
        {"", false},
        {"\n", false},
        {"1000", false},
        {"1000-", false},
        {"1000-2000", false},
        {"1000-2000 \n", false},
        {"1000 2000 rw-p", false},
        {"/lib/x86_64-linux-gnu/libc.so.6\n", false},
        {"zz-10 rw-p", false},
        {"1000-zz rw-p", false},
        // More digits than an address holds.
        {"10000000000000000-2 rw-p", false},
    };
    for (const Case& c : cases) {
        MemoryMapLine line;
        line.low = 1;
        const bool parsed = MemoryMapLine::parse(c.text, std::strlen(c.text), line);
        EXPECT_EQ(parsed, c.parses) << c.text;
        if (!parsed) {
            EXPECT_EQ(line.low, 1u) << "a rejected line leaves the result alone: " << c.text;
            continue;
        }
        EXPECT_EQ(line.low, c.low) << c.text;
        EXPECT_EQ(line.high, c.high) << c.text;
        EXPECT_EQ(std::string(line.perms), c.perms) << c.text;
    }
}

TEST(MemoryMapLineTest, ReadsNoFurtherThanItsLength) {
    const char text[] = "1000-2000 rw-p";
    MemoryMapLine line;
    ASSERT_TRUE(MemoryMapLine::parse(text, 11, line));
    EXPECT_EQ(std::string(line.perms), "r");
    EXPECT_FALSE(MemoryMapLine::parse(text, 7, line));
}

}  // namespace
}  // namespace zvm
