// GroupSpecifier's texts: the fixed option order, the version option by movie version, the
// variable-length integers, passwords and their salted digests, IP multicast addresses of both
// families; and the group core reading them back.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/groupcore/GroupspecJoin.h"

using Lines = std::vector<std::string>;

namespace {

const char* kImports =
    "import zorvel.net.GroupSpecifier;\n"
    "function show(what: String, f: Function): void {\n"
    "    try { trace(what, f()); } catch (e: Error) { trace(what, 'threw', e.errorID, e.message); }\n"
    "}\n";

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string out;
    for (unsigned char c : digest) {
        static const char kDigits[] = "0123456789abcdef";
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

Lines RunSpecifier(const std::string& body, int32_t dwzVersion) {
    ScriptRunOptions options;
    options.dwzVersion = dwzVersion;
    ScriptRun run = RunPrograms({std::string(kImports) + body}, options);
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    return run.lines;
}

}  // namespace

TEST(GroupSpecifier, TextsFollowTheFixedOrderAndTheMovieVersion) {
    const std::string body =
        "var g: GroupSpecifier = new GroupSpecifier('a');\n"
        "trace('plain', g.groupspecWithoutAuthorizations());\n"
        "g.postingEnabled = true; g.routingEnabled = true; g.multicastEnabled = true;\n"
        "trace('flags', g.toString(), g.postingEnabled, g.objectReplicationEnabled);\n"
        "g.minGroupspecVersion = -5; trace('min', g.minGroupspecVersion, "
        "GroupSpecifier.maxSupportedGroupspecVersion);\n"
        "var m: GroupSpecifier = new GroupSpecifier('a');\n"
        "m.addIPMulticastAddress('224.0.0.254:30000');\n"
        "m.addIPMulticastAddress('[ff02::1]:30000');\n"
        "trace('multicast', m.groupspecWithoutAuthorizations());\n"
        "show('mapped', function(): String { return GroupSpecifier.encodeIPMulticastAddressSpec('::ffff:1.2.3.4', "
        "1935); });\n"
        "show('six groups', function(): String {\n"
        "    return GroupSpecifier.encodeIPMulticastAddressSpec('1:2:3:4:5:6:1.2.3.4', 1935); });\n"
        "show('bad address', function(): String { return GroupSpecifier.encodeIPMulticastAddressSpec('nowhere'); });\n"
        "show('empty name', function(): String { return new GroupSpecifier('').toString(); });\n"
        "var u: GroupSpecifier = new GroupSpecifier('a'); u.makeUnique();\n"
        "trace('unique', u.groupspecWithoutAuthorizations().length);\n";
    const Lines modern = RunSpecifier(body, 18);
    const Lines old = RunSpecifier("trace('plain', new GroupSpecifier('a').groupspecWithoutAuthorizations());\n"
                                   "var g: GroupSpecifier = new GroupSpecifier('a');\n"
                                   "g.postingEnabled = true; g.routingEnabled = true; g.multicastEnabled = true;\n"
                                   "trace('flags', g.toString());\n",
                                   17);
    EXPECT_EQ(old, (Lines{"plain G:020e6100", "flags G:010001010103020e6100"}));
    ASSERT_EQ(modern.size(), 9u) << ::testing::PrintToString(modern);
    EXPECT_EQ(modern[0], "plain G:027f02020e6100");
    EXPECT_EQ(modern[1], "flags G:027f0201000101010302"
                         "0e6100 true false");
    EXPECT_EQ(modern[2], "min 1 2");
    EXPECT_EQ(modern[3], "multicast G:027f02020e6100070ae00000fe7530130aff0200000000000000000000000000017530");
    EXPECT_EQ(modern[4], "mapped 130a00000000000000000000ffff01020304078f");
    EXPECT_EQ(modern[5], "six groups 130a00010002000300040005000601020304078f");
    EXPECT_EQ(modern[6], "bad address threw 0 Invalid address");
    EXPECT_EQ(modern[7], "empty name threw 0 Name can not be empty");
    // The version and name options, a tag of 32 random bytes (0x22 0x0e and 64 digits), the end.
    EXPECT_EQ(modern[8], "unique " + std::to_string(std::string("G:027f02020e61").size() + 2 + 2 + 64 + 2));
}

TEST(GroupSpecifier, PasswordsAndFeaturesReadBackAsTheGroupCoreJoinsThem) {
    const Lines lines =
        RunSpecifier("var g: GroupSpecifier = new GroupSpecifier('room');\n"
                     "g.multicastEnabled = true; g.postingEnabled = true; g.objectReplicationEnabled = true;\n"
                     "g.setPostingPassword('post');\n"
                     "g.setPublishPassword('pub', 's');\n"
                     "trace(g.groupspecWithoutAuthorizations());\n"
                     "trace(g.groupspecWithAuthorizations());\n"
                     "trace(GroupSpecifier.encodePostingAuthorization('post'));\n",
                     17);
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    const std::string without = lines[0];
    const std::string with = lines[1];
    // Posting's hash is the bare digest; publishing's has the salt's byte first.
    EXPECT_NE(without.find("2107" + Sha256Hex("post")), std::string::npos) << without;
    EXPECT_NE(without.find("2205"
                           "73" +
                           Sha256Hex("spub")),
              std::string::npos)
        << without;
    EXPECT_EQ(lines[2], "051770"
                        "6f7374");

    const auto bare = parseGroupspecForJoin(without);
    const auto full = parseGroupspecForJoin(with);
    ASSERT_TRUE(bare && full);
    EXPECT_TRUE(full->multicast && full->posting && full->objectReplication);
    EXPECT_FALSE(full->routing);
    EXPECT_FALSE(bare->postingAllowed || bare->publishAllowed);
    EXPECT_TRUE(full->postingAllowed && full->publishAllowed);
    // The authorizations follow the marker: both texts name one group.
    EXPECT_EQ(bare->groupKeyText, full->groupKeyText);
}
