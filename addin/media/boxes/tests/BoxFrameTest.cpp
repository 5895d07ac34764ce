#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BoxTestUtil.h"
#include "media/boxes/BoxReader.h"
#include "media/boxes/Z4VException.h"
#include "media/boxes/testing/MemoryMediaFile.h"

namespace {

using namespace boxtest;

// A container with the movie box's rules, so that the frame's reading of trees and rules shows;
// every other box reads opaque, so that only the frame is under test.
class TestContainer : public Box {
public:
    TestContainer(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : Box(header, stream, allocator) {
        resetSize();
    }
    const ChildRule* getChildRules(uint32_t* count) override {
        static const ChildRule kRules[] = {{BoxType("mvhd"), ChildRule::kExactlyOne, nullptr},
                                           {BoxType("trak"), ChildRule::kAtLeastOne, nullptr}};
        *count = 2;
        return kRules;
    }
};

class TestFactory : public BoxFactory {
public:
    Box* createBox(ByteStream* stream, BoxHeader& header, BoxAllocator* allocator) override {
        if (header.type == BoxType("moov")) return new TestContainer(header, stream, allocator);
        return new Box(header, stream, allocator);
    }
};

class OpaqueFactory : public BoxFactory {
public:
    Box* createBox(ByteStream* stream, BoxHeader& header, BoxAllocator* allocator) override {
        return new Box(header, stream, allocator);
    }
};

// Reads every top-level box; the error code raised, or 0.
uint32_t ReadAll(const std::string& bytes, Warnings* warnings, std::vector<uint32_t>* types,
                 std::vector<size_t>* children = nullptr) {
    MemoryMediaFile file(bytes);
    MediaFileStream stream(&file);
    if (warnings != nullptr) stream.warning = {warnings, &Warnings::Record};
    TestFactory factory;
    RootBox root(&stream, nullptr, &factory);
    try {
        for (size_t i = 0; Box* box = root.getChild(i); ++i) {
            types->push_back(box->type());
            if (children != nullptr) children->push_back(box->childCount());
        }
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

const std::string kMoov = Raw("moov", Raw("mvhd", std::string(100, '\0')) + Raw("trak", ""));

TEST(BoxFrameTest, ReadingTopLevelBoxes) {
    const std::string mapped =
        std::string("abcd") + std::string("\x00\x11\x00\x10\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    struct Case {
        const char* what;
        std::string file;
        uint32_t error;
        std::vector<uint32_t> types;
        std::vector<uint32_t> warnings;
    } cases[] = {
        {"movie and media data",
         Raw("ftyp", "isom") + kMoov + Raw("mdat", "xyz"),
         0,
         {BoxType("ftyp"), BoxType("moov"), BoxType("mdat")},
         {}},
        {"size 0 runs to the end",
         Raw("ftyp", "isom") + U32(0) + "mdat" + "data",
         0,
         {BoxType("ftyp"), BoxType("mdat")},
         {}},
        {"64-bit size", U32(1) + "free" + U64(20) + "abcd", 0, {BoxType("free")}, {}},
        {"uuid of a mapped four-character type", Raw("uuid", mapped + "x"), 0, {BoxType("abcd")}, {}},
        {"stray bytes at the end", Raw("free", "") + "abc", 0, {BoxType("free")}, {kWarningStrayBytes}},
        {"truncated media data",
         Raw("ftyp", "isom") + U32(100) + "mdat" + "short",
         0,
         {BoxType("ftyp"), BoxType("mdat")},
         {kWarningTruncatedMediaData}},
        {"truncated movie", U32(200) + "moov" + "short", kErrorBeyondEnd, {}, {}},
        {"a size below its own header",
         Raw("free", "") + U32(4) + "free" + "abcd",
         kErrorBeyondEnd,
         {BoxType("free")},
         {}},
        {"child past its parent is clamped",
         Raw("moov", Raw("mvhd", "") + U32(100) + "trak") + Raw("free", ""),
         0,
         {BoxType("moov"), BoxType("free")},
         {kWarningChildOverrunsParent}},
        {"a child whose size overflows is passed over by its header",
         Raw("moov", Raw("mvhd", "") + U32(1) + "free" + U64(~uint64_t{0} - 4) + Raw("trak", "")),
         0,
         {BoxType("moov")},
         {}},
        {"movie without its header", Raw("moov", Raw("trak", "")), kErrorChildRules, {}, {}},
        {"movie with two headers",
         Raw("moov", Raw("mvhd", "") + Raw("mvhd", "") + Raw("trak", "")),
         kErrorChildRules,
         {},
         {}},
        {"fragment before the movie",
         Raw("ftyp", "isom") + Raw("moof", "") + kMoov,
         0,
         {BoxType("ftyp"), BoxType("moof"), BoxType("moov")},
         {}},
        {"fragment without a movie",
         Raw("ftyp", "isom") + Raw("moof", ""),
         kErrorMoofWithoutMoov,
         {BoxType("ftyp")},
         {}},
        {"second movie at another offset",
         Raw("moof", "") + kMoov + kMoov,
         kErrorSecondMoov,
         {BoxType("moof"), BoxType("moov")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Warnings warnings;
        std::vector<uint32_t> types;
        EXPECT_EQ(ReadAll(c.file, &warnings, &types), c.error);
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(warnings.codes, c.warnings);
    }
}

TEST(BoxFrameTest, AWarningAnsweredZeroAborts) {
    for (const std::string& file : {Raw("free", "") + "abc", U32(100) + "mdat" + "short"}) {
        Warnings warnings;
        warnings.answer = 0;
        std::vector<uint32_t> types;
        EXPECT_EQ(ReadAll(file, &warnings, &types), kErrorWarningAborted);
    }
    // Without a warning function every warning is accepted.
    std::vector<uint32_t> types;
    EXPECT_EQ(ReadAll(Raw("free", "") + "abc", nullptr, &types), 0u);
}

TEST(BoxFrameTest, ContainerIsWrittenWithItsSizePatched) {
    MemoryMediaFile file;
    MediaFileStream stream(&file);
    auto container = std::make_unique<Box>(BoxType("moov"), &stream, nullptr);
    container->addChild(new SkipBox(20, &stream, nullptr));
    auto* wide = new FullBox(BoxType("mvhd"), 1, 0x000102, &stream, nullptr);
    wide->setLargesize(true);
    container->addChild(wide);
    EXPECT_EQ(container->getSize(), 8u + 20u + 20u);
    EXPECT_EQ(container->write(), 48u);
    // The large-size box is patched at start + 8, the container at its start.
    const std::string expected =
        U32(48) + "moov" + U32(20) + "skip" + std::string(12, '\0') + U32(1) + "mvhd" + U64(20) + U32(0x01000102);
    EXPECT_EQ(file.bytes(), expected);
    // Read back: the same three boxes, the skip box's zeros included.
    MediaFileStream again(&file);
    OpaqueFactory factory;
    RootBox root(&again, nullptr, &factory);
    ASSERT_NE(root.getChild(0), nullptr);
    EXPECT_EQ(root.getChild(0)->type(), BoxType("moov"));
    EXPECT_EQ(root.getChild(0)->getSize(), 48u);
    EXPECT_EQ(root.getChild(1), nullptr);
}

}  // namespace
