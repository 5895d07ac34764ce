#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/sharedobject/SolFile.h"
#include "platform/testing/TraceRecorder.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string RunTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", SOL_TOOL};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = quenth::testpeers::RunProgram(command, 60s);
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
    return result.output;
}

SolProperty Property(const std::string& name, std::shared_ptr<SolValue> value, uint8_t state = 0) {
    SolProperty property;
    property.name = name;
    property.value = std::move(value);
    property.state = state;
    return property;
}

TEST(SolFileTest, AnEmptyObjectHasTheSizeOfItsHeaders) {
    for (const std::string name : {"", "a", "settings"}) {
        SolImage image;
        image.name = name;
        std::vector<uint8_t> bytes;
        bool empty = false;
        ASSERT_TRUE(SolFile::Write(image, &bytes, &empty));
        EXPECT_TRUE(empty);
        EXPECT_EQ(bytes.size(), 6 + 4 + 2 + 4 + 2 + name.size() + 4);
        EXPECT_EQ(bytes[0], 0x00);
        EXPECT_EQ(bytes[1], 0xBF);
    }
}

// A remote object's local copy keeps the AMF3 values its connection exchanged, and reads them back
// as they were.
TEST(SolFileTest, Amf3ValuesOfARemoteObjectsCopyReadBack) {
    SolImage image;
    image.name = "room";
    image.formatVersion = 4;
    auto shape = SolValue::Of(SolValue::kAmf3);
    shape->text = std::string("\x0A\x0B\x01\x03"
                              "a"
                              "\x04\x01\x01",
                              8);
    image.properties.push_back({"shape", shape, 1});
    image.properties.push_back({"count", SolValue::Number(2), 0});
    std::vector<uint8_t> bytes;
    bool empty = true;
    ASSERT_TRUE(SolFile::Write(image, &bytes, &empty));
    EXPECT_FALSE(empty);
    SolImage back;
    ASSERT_EQ(SolFile::Read(bytes.data(), bytes.size(), "room", false, &back, nullptr), SolFile::kLoaded);
    ASSERT_EQ(back.properties.size(), 2u);
    EXPECT_EQ(back.properties[0].value->marker, SolValue::kAmf3);
    EXPECT_EQ(back.properties[0].value->text, shape->text);
    EXPECT_EQ(back.properties[0].state, 1);
    EXPECT_EQ(back.properties[1].value->number, 2);
}

TEST(SolFileTest, WrittenFilesReadBackInAnIndependentReader) {
    quenth::testpeers::TempDirectory folder("solfile");
    SolImage image;
    image.name = "game/scores";
    image.reserved = 0x01020304;
    image.leadWord = 9;
    auto nested = SolValue::Object();
    nested->members.emplace_back("x", SolValue::Number(1.5));
    image.properties.push_back(Property("score", SolValue::Number(42.25), 1));
    image.properties.push_back(Property("who", SolValue::String("Ada"), 2));
    image.properties.push_back(Property("flag", SolValue::Boolean(true)));
    image.properties.push_back(Property("point", nested));
    image.properties.push_back(Property("nothing", SolValue::Of(SolValue::kNull)));
    // A remote object remembers a deletion as a hidden undefined property.
    image.properties.push_back(Property("deleted", SolValue::Of(SolValue::kUndefined), 3));
    image.properties.push_back(Property("again", nested));
    image.longPathIdentity = "example.com/a/very/long/path/game/scores.sol";
    std::vector<uint8_t> bytes;
    bool empty = true;
    ASSERT_TRUE(SolFile::Write(image, &bytes, &empty));
    EXPECT_FALSE(empty);
    WriteFile(folder.Path() / "x.sol", bytes);
    const std::string json = RunTool({"read", (folder.Path() / "x.sol").string()});
    EXPECT_NE(json.find("\"version\": 4"), std::string::npos) << json;
    EXPECT_NE(json.find("\"reserved\": 16909060"), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": \"game/scores\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"lead\": 9"), std::string::npos) << json;
    EXPECT_NE(json.find("[\"score\", 42.25, 1], [\"who\", \"Ada\", 2], [\"flag\", true, 0], "
                        "[\"point\", {\"x\": 1.5}, 0], [\"nothing\", null, 0], [\"deleted\", \"<undefined>\", 3], "
                        "[\"again\", {\"x\": 1.5}, 0]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"identity\": [3, \"example.com/a/very/long/path/game/scores.sol\"]"), std::string::npos)
        << json;

    SolImage back;
    ASSERT_EQ(SolFile::Read(bytes.data(), bytes.size(), "GAME/Scores", false, &back, nullptr), SolFile::kLoaded);
    ASSERT_EQ(back.properties.size(), image.properties.size());
    EXPECT_EQ(back.properties[5].value->marker, SolValue::kUndefined);
    EXPECT_EQ(back.properties[5].state, 3);
    EXPECT_EQ(back.properties[4].value->marker, SolValue::kNull);
    // The repeated object was written once and referred to.
    EXPECT_EQ(back.properties[6].value, back.properties[3].value);
    EXPECT_EQ(back.properties[3].value->members.at(0).second->number, 1.5);
    EXPECT_EQ(back.reserved, image.reserved);
    EXPECT_TRUE(SolFile::BelongsTo(bytes.data(), bytes.size(), "EXAMPLE.com/a/very/long/path/game/scores.sol"));
    TraceRecorder trace;
    EXPECT_FALSE(SolFile::BelongsTo(bytes.data(), bytes.size(), "other"));
    EXPECT_EQ(trace.assertFailures(), 1);
}

TEST(SolFileTest, FilesOfEveryReadVersionFromAnIndependentWriter) {
    quenth::testpeers::TempDirectory folder("solfile");
    for (const int version : {2, 3, 4}) {
        const fs::path path = folder.Path() / ("v" + std::to_string(version) + ".sol");
        RunTool({"write", path.string(), std::to_string(version), "Prefs"});
        const std::vector<uint8_t> bytes = ReadFile(path);
        SolImage image;
        std::string why;
        ASSERT_EQ(SolFile::Read(bytes.data(), bytes.size(), "prefs", false, &image, &why), SolFile::kLoaded) << version;
        EXPECT_TRUE(why.empty()) << why;
        EXPECT_EQ(image.formatVersion, version);
        EXPECT_EQ(image.reserved, version == 4 ? 7u : 0u);
        ASSERT_EQ(image.properties.size(), 4u) << version;
        EXPECT_EQ(image.properties[0].name, "score");
        EXPECT_EQ(image.properties[1].name, "name");
        // "same" refers to the object stored in "pair": reference 1, the data object being 0.
        EXPECT_EQ(image.properties[3].value, image.properties[2].value);
        EXPECT_NE(image.properties[3].value, nullptr);
        SolImage other;
        EXPECT_EQ(SolFile::Read(bytes.data(), bytes.size(), "other", false, &other, nullptr), SolFile::kOtherName);
    }
}

// A file with one property, its bytes after the name given raw.
std::vector<uint8_t> MainRecord(uint16_t version, const std::vector<uint8_t>& section, int32_t lengthAdjust = 0,
                                const char* magic = "TCSO") {
    std::vector<uint8_t> body(magic, magic + 4);
    body.push_back(static_cast<uint8_t>(version >> 8));
    body.push_back(static_cast<uint8_t>(version));
    if (version >= 4) body.insert(body.end(), {0, 0, 0, 0});
    body.insert(body.end(), {0, 1, 'n'});
    body.insert(body.end(), section.begin(), section.end());
    const uint32_t length = static_cast<uint32_t>(static_cast<int32_t>(body.size()) + lengthAdjust);
    std::vector<uint8_t> file{0x00,
                              0xBF,
                              static_cast<uint8_t>(length >> 24),
                              static_cast<uint8_t>(length >> 16),
                              static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length)};
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(SolFileTest, BrokenFilesAreRejectedOrCutShortWithoutHanging) {
    const std::vector<uint8_t> lead{0, 0, 0, 0};
    std::vector<uint8_t> goodSection = lead;
    goodSection.insert(goodSection.end(), {0, 1, 'a', 1, 1, 0});
    std::vector<uint8_t> deep = lead;
    deep.insert(deep.end(), {0, 1, 'd'});
    for (int i = 0; i < 5000; ++i) deep.insert(deep.end(), {3, 0, 1, 'k'});
    std::vector<uint8_t> badReference = lead;
    badReference.insert(badReference.end(), {0, 1, 'r', 7, 0, 0, 0});
    std::vector<uint8_t> unknownMarker = lead;
    unknownMarker.insert(unknownMarker.end(), {0, 1, 'a', 1, 1, 0, 0, 1, 'b', 0x42, 0});
    std::vector<uint8_t> objectEnd = lead;
    objectEnd.insert(objectEnd.end(), {0, 1, 'a', 1, 1, 0, 0, 0, 9, 0, 1, 'b', 1, 0, 0});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        SolFile::ReadResult result;
        size_t properties;
    };
    const Case cases[] = {
        {"good", MainRecord(4, goodSection), SolFile::kLoaded, 1},
        {"version 5", MainRecord(5, goodSection), SolFile::kRejected, 0},
        {"version 1", MainRecord(1, goodSection), SolFile::kRejected, 0},
        {"no magic", MainRecord(4, goodSection, 0, "TCSX"), SolFile::kRejected, 0},
        {"main record longer than the file", MainRecord(4, goodSection, 1), SolFile::kRejected, 0},
        {"main record shorter: the last entry is cut", MainRecord(4, goodSection, -2), SolFile::kLoaded, 0},
        {"nine bytes", std::vector<uint8_t>(9, 0xFF), SolFile::kNoData, 0},
        {"first record not the main one", {0x00, 0xFF, 0, 0, 0, 4, 'T', 'C', 'S', 'O'}, SolFile::kRejected, 0},
        {"nesting beyond the bound", MainRecord(4, deep), SolFile::kLoaded, 0},
        {"reference to the data object", MainRecord(4, badReference), SolFile::kLoaded, 0},
        {"unknown marker stops the section", MainRecord(4, unknownMarker), SolFile::kLoaded, 1},
        {"object end stops the section", MainRecord(4, objectEnd), SolFile::kLoaded, 1},
    };
    TraceRecorder quiet;
    for (const Case& c : cases) {
        SolImage image;
        EXPECT_EQ(SolFile::Read(c.bytes.data(), c.bytes.size(), "n", false, &image, nullptr), c.result) << c.what;
        EXPECT_EQ(image.properties.size(), c.properties) << c.what;
    }
    // A script-VM object's AMF3 section comes back as its bytes, bounded by the main record.
    std::vector<uint8_t> amf3 = MainRecord(4, {0, 0, 0, 3, 0x03, 'a', 0x04, 0x05, 0x00});
    amf3.push_back(0xEE);
    SolImage image;
    EXPECT_EQ(SolFile::Read(amf3.data(), amf3.size(), "n", true, &image, nullptr), SolFile::kLoaded);
    EXPECT_TRUE(image.hasEncodedSection);
    EXPECT_EQ(image.encodedSection, (std::vector<uint8_t>{0x03, 'a', 0x04, 0x05, 0x00}));
    std::vector<uint8_t> again;
    bool empty = true;
    ASSERT_TRUE(SolFile::Write(image, &again, &empty));
    EXPECT_FALSE(empty);
    EXPECT_EQ(again, std::vector<uint8_t>(amf3.begin(), amf3.end() - 1));
    EXPECT_EQ(SolFile::Read(amf3.data(), amf3.size(), "n", false, &image, nullptr), SolFile::kLoaded);
    std::vector<uint8_t> huge(SolFile::kMaxFileBytes + 1, 0);
    EXPECT_EQ(SolFile::Read(huge.data(), huge.size(), "n", false, &image, nullptr), SolFile::kRejected);
}

TEST(SolFileTest, NamesLongerThanTheirLengthFieldAreNotWritten) {
    SolImage image;
    image.name = std::string(SolFile::kMaxNameBytes + 1, 'a');
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(SolFile::Write(image, &bytes, nullptr));
    image.name = "n";
    image.properties.push_back(Property(std::string(70000, 'p'), SolValue::Of(SolValue::kNull)));
    EXPECT_FALSE(SolFile::Write(image, &bytes, nullptr));
}

}  // namespace
