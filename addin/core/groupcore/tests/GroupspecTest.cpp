#include "core/groupcore/Groupspec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GroupspecCase {
    const char* what;
    std::string text;
    int32_t kind;
};

// A group name option of 127 bytes: its length (128) takes two bytes.
std::string LongNameOption() { return "8100" + std::string("0e") + std::string(127 * 2, '6'); }

TEST(Groupspec, KindOfEachText) {
    const GroupspecCase cases[] = {
        // Texts a group specifier writes: name only (movie versions 18 and 17), flags, server channel.
        {"prefix alone", "G:", kGroupspecValid},
        {"name with version option", "G:027f02020e6100", kGroupspecValid},
        {"name only", "G:020e6100", kGroupspecValid},
        {"routing, multicast, posting", "G:010001010103020e6100", kGroupspecValid},
        {"peer-to-peer disabled", "G:010d020e6100", kGroupspecPeerToPeerDisabled},
        {"disabled with extras after the marker", "G:010d020e6100070ae00000fe7530", kGroupspecPeerToPeerDisabled},
        {"disable option after the marker", "G:020e6100010d", kGroupspecValid},
        {"disable option without a marker", "G:020e61010d", kGroupspecPeerToPeerDisabled},
        {"marker first, rest unread", "G:00ff", kGroupspecValid},
        {"upper-case digits", "G:010D020E6100", kGroupspecPeerToPeerDisabled},
        {"two-byte length", "G:" + LongNameOption() + "010d00", kGroupspecPeerToPeerDisabled},
        {"two-byte type ending in 0d is another type", "G:02810d00", kGroupspecValid},
        // Not groupspecs.
        {"empty", "", kGroupspecInvalid},
        {"lower-case prefix", "g:020e6100", kGroupspecInvalid},
        {"no prefix", "020e6100", kGroupspecInvalid},
        {"odd digit count", "G:020e610", kGroupspecInvalid},
        {"not hexadecimal", "G:02zz", kGroupspecInvalid},
        {"length past the end", "G:050e61", kGroupspecInvalid},
        {"length cut off", "G:81", kGroupspecInvalid},
        {"type cut off inside its option", "G:0180", kGroupspecInvalid},
        {"length too long to hold", "G:ffffffffffffffffff7f", kGroupspecInvalid},
        {"bad option before a disable option", "G:010d0581", kGroupspecInvalid},
    };
    for (const GroupspecCase& c : cases) EXPECT_EQ(checkGroupspec(c.text), c.kind) << c.what << ": " << c.text;
}

}  // namespace
