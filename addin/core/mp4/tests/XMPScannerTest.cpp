#include <gtest/gtest.h>

#include <string>

#include "MP4TestFiles.h"
#include "core/mp4/XMPScanner.h"
#include "vm/memory/SystemAlloc.h"

namespace {

std::string U32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Box(const char* type, const std::string& payload) {
    return U32(uint32_t(8 + payload.size())) + type + payload;
}
const std::string kXMPType("\xBE\x7A\xCF\xCB\x97\xA9\x42\xE8\x9C\x71\x99\x94\x91\xE3\xAF\xAC", 16);
const std::string kOtherType(16, '\x11');
const std::string kPacket = "<x:xmpmeta xmlns:x='urn:example:meta'/>";
std::string Xmp() { return Box("uuid", kXMPType + kPacket); }

TEST(XMPScannerTest, WhereThePacketSits) {
    const std::string ftyp = Box("ftyp", "isom" + U32(0));
    const std::string moov = Box("moov", Box("mvhd", std::string(100, '\0')));
    const std::string mdat = Box("mdat", std::string(50, 'm'));
    struct Case {
        const char* what;
        std::string file;
        bool found;
    } cases[] = {
        {"before the movie", ftyp + Xmp() + moov + mdat, true},
        {"after the movie behind other uuid boxes", ftyp + moov + Box("uuid", kOtherType + "x") + Xmp() + mdat, true},
        {"after the movie behind media data", ftyp + moov + mdat + Xmp(), false},
        {"another extended type only", ftyp + Box("uuid", kOtherType + kPacket) + moov + mdat, false},
        {"no packet, the file ends", ftyp + moov, false},
        {"a box size below its header", ftyp + U32(4) + "free" + Xmp(), false},
    };
    static const volatile uint8_t kNoAbort = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = SourceOf(c.file);
        XMPScanner scanner;
        EXPECT_EQ(scanner.Scan(source.get(), &kNoAbort, static_cast<int64_t>(c.file.size()), -1), c.found);
        EXPECT_EQ(scanner.done(), !c.found);
        if (!c.found) continue;
        ASSERT_EQ(scanner.packetSize(), kPacket.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(scanner.packet()), kPacket.size() + 4),
                  kPacket + std::string(4, '\0'));
        uint32_t length = 0;
        uint8_t* body = scanner.BuildOnXMPData(true, &length);
        const std::string bytes(reinterpret_cast<char*>(body), length);
        zvm::systemFree(body);
        EXPECT_EQ(bytes, std::string("\x00\x02\x00\x09onXMPData\x08\x00\x00\x00\x00\x00\x04"
                                     "data\x02\x00",
                                     26) +
                             char(kPacket.size()) + kPacket + std::string("\x00\x00\x09", 3));
    }
}

TEST(XMPScannerTest, PacketStillArrivingIsWaitedFor) {
    const std::string file = Box("ftyp", "isom") + Xmp();
    static const volatile uint8_t kNoAbort = 0;
    auto source = SourceOf(file.substr(0, file.size() - 5));
    XMPScanner scanner;
    EXPECT_FALSE(scanner.Scan(source.get(), &kNoAbort, -1, -1));
    EXPECT_FALSE(scanner.done());
    source->SeekTo(0, kSeekFromEnd);
    source->Write(file.data() + file.size() - 5, 5);
    EXPECT_TRUE(scanner.Scan(source.get(), &kNoAbort, static_cast<int64_t>(file.size()), -1));
}

TEST(XMPScannerTest, PacketOverTheLimitIsSkipped) {
    const std::string file =
        Box("uuid", kXMPType + std::string(XMPScanner::kMaxPacket + 1, ' ')) + Box("moov", "") + Box("mdat", "");
    static const volatile uint8_t kNoAbort = 0;
    auto source = SourceOf(file);
    XMPScanner scanner;
    EXPECT_FALSE(scanner.Scan(source.get(), &kNoAbort, static_cast<int64_t>(file.size()), -1));
    EXPECT_TRUE(scanner.done());
    EXPECT_EQ(scanner.packet(), nullptr);
}

}  // namespace
