// The screen codec against ffmpeg's encoders and decoders of codec ids 3 and 6: our decode of
// ffmpeg's streams equals ffmpeg's own decode (and for version 1 the source), bit for bit but for
// how 15-bit colours are widened; ffmpeg decodes our encoder's frames to the source pixels exactly. Version 2 records
// that ffmpeg does not write (colour tables, palettes, priming, partial blocks) are built here with zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include "ScreenCodecPeer.h"

#include "core/ZlibCodec.h"
#include "platform/testing/TraceRecorder.h"

namespace {

using screencodec::Bytes;

// Our decode of one frame into blue, green, red rows, top first.
bool DecodeInto(InflatingBlockedCodec* codec, const Bytes& frame, Bytes* picture) {
    if (frame.size() < 7) return false;
    const int32_t width = ((frame[1] & 0x0F) << 8) | frame[2], height = ((frame[3] & 0x0F) << 8) | frame[4];
    if (!codec->SetImageGeometry(width, height, ((frame[1] >> 4) + 1) * 16, ((frame[3] >> 4) + 1) * 16)) return false;
    if (codec->UnpackFrame(frame.data(), static_cast<int32_t>(frame.size()), frame[0] & 0x0F) < 0) return false;
    Bytes bits(static_cast<size_t>(width) * height * 4);
    codec->DrawToBitmap(bits.data(), width * 4);
    picture->resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) std::memcpy(&(*picture)[i * 3], &bits[i * 4], 3);
    return true;
}

Bytes Frames(int32_t width, int32_t height, int32_t count) {
    Bytes all;
    for (int32_t n = 0; n < count; ++n) {
        const Bytes picture = screencodec::Scene(width, height, n);
        all.insert(all.end(), picture.begin(), picture.end());
    }
    return all;
}

TEST(ScreenCodecPeer, OurDecodeOfFfmpegStreamsIsBitExact) {
    struct Case {
        const char* encoder;
        int32_t codec, width, height;
    } cases[] = {
        {"flashsv", 3, 100, 50}, {"flashsv", 3, 200, 136}, {"flashsv2", 6, 100, 50}, {"flashsv2", 6, 200, 136}};
    constexpr int32_t kFrames = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        screencodec::TempFolder folder;
        const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3;
        const Bytes source = Frames(c.width, c.height, kFrames);
        screencodec::WriteAll(folder / "in.raw", source);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        ASSERT_TRUE(screencodec::Ffmpeg("-f rawvideo -pix_fmt bgr24 -s " + size + " -r 25 -i " + folder / "in.raw" +
                                        " -c:v " + c.encoder + " -g 3 -f flv " + folder / "out.flv"));
        ASSERT_TRUE(
            screencodec::Ffmpeg("-i " + folder / "out.flv" + " -f rawvideo -pix_fmt bgr24 " + folder / "dec.raw"));
        const Bytes theirs = screencodec::ReadAll(folder / "dec.raw");
        const auto tags = screencodec::ReadVideoTags(screencodec::ReadAll(folder / "out.flv"));
        ASSERT_EQ(tags.size(), size_t{kFrames});
        ASSERT_EQ(theirs.size(), frameBytes * kFrames);
        InflatingBlockedCodec codec;
        for (int32_t n = 0; n < kFrames; ++n) {
            EXPECT_EQ(tags[n][0] & 0x0F, c.codec);
            Bytes ours;
            ASSERT_TRUE(DecodeInto(&codec, tags[n], &ours)) << "frame " << n;
            if (c.codec == 3) {
                EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs.begin() + n * frameBytes)) << "frame " << n;
                EXPECT_TRUE(std::equal(ours.begin(), ours.end(), source.begin() + n * frameBytes)) << "frame " << n;
                continue;
            }
            // ffmpeg's version 2 encoder codes pixels in 15 bits; its decoder widens each 5-bit
            // channel by repeating its top bits where ours leaves the low three bits 0. Every
            // other byte is equal.
            int32_t widened = 0;
            for (size_t i = 0; i < frameBytes; ++i) {
                const uint8_t a = ours[i], b = theirs[n * frameBytes + i];
                if (a == b) continue;
                ASSERT_TRUE(a == (b & 0xF8) && b == (a | a >> 5)) << "frame " << n << " byte " << i;
                ++widened;
            }
            if (n == 0) EXPECT_GT(widened, 0);
        }
    }
}

TEST(ScreenCodecPeer, FfmpegDecodesOurFramesToTheSource) {
    struct Case {
        int32_t width, height, blockWidth, blockHeight;
    } cases[] = {{100, 50, 64, 64}, {100, 50, 16, 16}, {300, 200, 48, 32}, {520, 300, 256, 64}, {640, 360, 128, 128}};
    constexpr int32_t kFrames = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " blocks " +
                     std::to_string(c.blockWidth) + "x" + std::to_string(c.blockHeight));
        screencodec::TempFolder folder;
        screencodec::EncoderDriver driver(c.width, c.height, c.blockWidth, c.blockHeight);
        std::vector<Bytes> messages;
        Bytes source;
        for (int32_t n = 0; n < kFrames; ++n) {
            // Frame 3 repeats frame 2 (nothing changed: no message); frame 4 is asked for whole.
            const Bytes picture = screencodec::Scene(c.width, c.height, n == 3 ? 2 : n);
            if (n == 4) driver.compressor()->RequestKeyframe();
            driver.Capture(picture);
            Bytes message = screencodec::Encode(driver);
            if (n == 3) {
                EXPECT_TRUE(message.empty());
                continue;
            }
            ASSERT_FALSE(message.empty()) << "frame " << n;
            EXPECT_EQ(message[0], n == 0 || n == 4 ? 0x13 : 0x23) << "frame " << n;
            messages.push_back(message);
            source.insert(source.end(), picture.begin(), picture.end());
        }
        screencodec::WriteAll(folder / "ours.flv", screencodec::WriteVideoTags(messages));
        ASSERT_TRUE(
            screencodec::Ffmpeg("-i " + folder / "ours.flv" + " -f rawvideo -pix_fmt bgr24 " + folder / "dec.raw"));
        const Bytes theirs = screencodec::ReadAll(folder / "dec.raw");
        ASSERT_EQ(theirs.size(), source.size());
        const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3;
        for (size_t n = 0; n < messages.size(); ++n)
            EXPECT_TRUE(std::equal(theirs.begin() + n * frameBytes, theirs.begin() + (n + 1) * frameBytes,
                                   source.begin() + n * frameBytes))
                << "message " << n;
    }
}

TEST(ScreenEncoder, HeaderChangedBlocksAndStillScreens) {
    // 1280 x 720 in 128 x 128 blocks: 10 columns, 6 rows, the top row 80 lines high.
    screencodec::EncoderDriver driver(1280, 720, 128, 128);
    const Bytes first = screencodec::Scene(1280, 720, 0);
    driver.Capture(first);
    int32_t percent = -1;
    const Bytes key = screencodec::Encode(driver, &percent);
    ASSERT_GE(key.size(), 5u + 2 * 60);
    EXPECT_EQ(Bytes(key.begin(), key.begin() + 5), (Bytes{0x13, 0x75, 0x00, 0x72, 0xD0}));
    EXPECT_EQ(percent, 0);
    // One changed pixel: one block coded, every other record empty.
    Bytes changed = first;
    changed[(719 * 1280 + 5) * 3] ^= 0xFF;
    driver.Capture(changed);
    const Bytes inter = screencodec::Encode(driver, &percent);
    ASSERT_FALSE(inter.empty());
    EXPECT_EQ(inter[0], 0x23);
    EXPECT_EQ(percent, 100 - 100 / 60);
    int32_t coded = 0;
    for (size_t at = 5; at + 2 <= inter.size();) {
        const size_t size = size_t{inter[at]} << 8 | inter[at + 1];
        coded += size != 0;
        at += 2 + size;
    }
    EXPECT_EQ(coded, 1);
    // A still screen: 31 compressions send nothing, the 32nd an inter frame of empty records.
    for (int32_t n = 0; n < ScreenVideoCompressor::kEmptyRunLimit; ++n) {
        driver.Capture(changed);
        ASSERT_TRUE(screencodec::Encode(driver).empty()) << n;
    }
    driver.Capture(changed);
    const Bytes still = screencodec::Encode(driver);
    ASSERT_EQ(still.size(), 5u + 2 * 60);
    EXPECT_EQ(still[0], 0x23);
    EXPECT_TRUE(std::all_of(still.begin() + 5, still.end(), [](uint8_t b) { return b == 0; }));
    // Without a bandwidth nothing is held back.
    EXPECT_TRUE(driver.compressor()->CanSendNextMessage());
}

// --- Version 2 records built by hand -------------------------------------------------------

Bytes Deflate(const Bytes& data, const Bytes* dictionary = nullptr) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, dictionary != nullptr ? -MAX_WBITS : MAX_WBITS, 8,
                 Z_DEFAULT_STRATEGY);
    if (dictionary != nullptr) deflateSetDictionary(&stream, dictionary->data(), static_cast<uInt>(dictionary->size()));
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
    stream.next_in = const_cast<uint8_t*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void Put16(Bytes* out, size_t value) {
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

// A version 2 frame of one 32 x 16 block; `records` is the block set (or sets) after the flags.
Bytes Frame2(uint8_t flags, const Bytes& body) {
    Bytes frame = {0x16, 0x10, 32, 0x00, 16, flags};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Bytes Record(uint8_t format, const Bytes& data, int rowStart = -1, int rowCount = -1) {
    Bytes record;
    const size_t header = rowStart >= 0 ? 3 : 1;
    Put16(&record, data.size() + header);
    record.push_back(format);
    if (rowStart >= 0) {
        record.push_back(static_cast<uint8_t>(rowStart));
        record.push_back(static_cast<uint8_t>(rowCount));
    }
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

// 32 x 16 pixels, bottom-up, in the block's own order.
Bytes BlockPixels(uint8_t seed) {
    Bytes pixels(32 * 16 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(seed + i * 7 + (i / 96) * 3);
    return pixels;
}

// The block drawn, bottom-up like its record, to compare with what went in.
Bytes Drawn(const InflatingBlockedCodec& codec) {
    Bytes bits(32 * 16 * 4), pixels;
    codec.DrawToBitmap(bits.data(), 32 * 4);
    for (int y = 15; y >= 0; --y)
        for (int x = 0; x < 32; ++x) pixels.insert(pixels.end(), &bits[(y * 32 + x) * 4], &bits[(y * 32 + x) * 4 + 3]);
    return pixels;
}

int32_t Decode2(InflatingBlockedCodec* codec, const Bytes& frame) {
    codec->SetImageGeometry(32, 16, 32, 16);
    return codec->UnpackFrame(frame.data(), static_cast<int32_t>(frame.size()), 6);
}

TEST(ScreenCodecVersion2, RecordKindsGiveTheSourcePixels) {
    const Bytes reference = BlockPixels(1);
    Bytes changed = reference;
    for (size_t i = 96 * 5; i < 96 * 9; ++i) changed[i] ^= 0x5A;  // lines 5-8
    const Bytes partialLines(changed.begin() + 96 * 5, changed.begin() + 96 * 9);

    // Palette codes: table entries 5 (FFFFFF) and 20 (0000FF), and 15-bit 0x0521 (8, 72, 8).
    Bytes codes, expected;
    for (int i = 0; i < 32 * 16; ++i) {
        if (i % 3 == 0) {
            codes.push_back(5), expected.insert(expected.end(), {0xFF, 0xFF, 0xFF});
        } else if (i % 3 == 1) {
            codes.push_back(20), expected.insert(expected.end(), {0xFF, 0x00, 0x00});
        } else {
            codes.insert(codes.end(), {0x85, 0x21}), expected.insert(expected.end(), {8, 72, 8});
        }
    }
    // A custom table: entry i = (i, 2i, 3i) as red, green, blue.
    Bytes table;
    for (int i = 0; i < 128; ++i) table.insert(table.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
    Bytes tableRecord;
    Put16(&tableRecord, Deflate(table).size());
    const Bytes deflatedTable = Deflate(table);
    tableRecord.insert(tableRecord.end(), deflatedTable.begin(), deflatedTable.end());
    Bytes shortTable;
    Put16(&shortTable, Deflate(Bytes(table.begin(), table.end() - 1)).size());
    const Bytes deflatedShort = Deflate(Bytes(table.begin(), table.end() - 1));
    shortTable.insert(shortTable.end(), deflatedShort.begin(), deflatedShort.end());
    const Bytes tableCodes(32 * 16, 7);
    Bytes tableExpected, defaultExpected;
    for (int i = 0; i < 32 * 16; ++i) {
        tableExpected.insert(tableExpected.end(), {21, 14, 7});
        defaultExpected.insert(defaultExpected.end(), {0x00, 0x00, 0x66});
    }

    struct Case {
        const char* name;
        Bytes frame;
        Bytes expected;
    } cases[] = {
        {"24-bit", Frame2(0, Record(0, Deflate(changed))), changed},
        {"format bit 1 over a reference", Frame2(0, Record(0x02, Deflate(changed))), changed},
        {"primed", Frame2(0, Record(0x01, Deflate(changed, &reference))), changed},
        {"partial", Frame2(0, Record(0x04, Deflate(partialLines), 5, 4)), changed},
        {"primed partial", Frame2(0, Record(0x05, Deflate(partialLines, &reference), 5, 4)), changed},
        {"partial of no rows", Frame2(0, Record(0x04, {}, 3, 0)), reference},
        {"palette, default table", Frame2(0, Record(0x10, Deflate(codes))), expected},
        {"colour table",
         Frame2(1,
                [&] {
                    Bytes body = tableRecord, record = Record(0x10, Deflate(tableCodes));
                    body.insert(body.end(), record.begin(), record.end());
                    return body;
                }()),
         tableExpected},
        {"table of 383 bytes kept out",
         Frame2(1,
                [&] {
                    Bytes body = shortTable, record = Record(0x10, Deflate(tableCodes));
                    body.insert(body.end(), record.begin(), record.end());
                    return body;
                }()),
         defaultExpected},
        {"compound: the second set wins",
         Frame2(2,
                [&] {
                    Bytes body = Record(0, Deflate(BlockPixels(9))), second = Record(0, Deflate(changed));
                    body.insert(body.end(), second.begin(), second.end());
                    return body;
                }()),
         changed},
        {"unchanged record", Frame2(0, {0x00, 0x00}), reference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InflatingBlockedCodec codec;
        ASSERT_GT(Decode2(&codec, Frame2(0, Record(0, Deflate(reference)))), 0);
        ASSERT_EQ(Drawn(codec), reference);
        ASSERT_GE(Decode2(&codec, c.frame), 0);
        EXPECT_EQ(Drawn(codec), c.expected);
    }
}

TEST(ScreenCodecVersion2, BadRecordsFailWithoutReadingPast) {
    const Bytes reference = BlockPixels(1);
    Bytes corrupt = Deflate(Bytes(32 * 16, 5));
    corrupt[corrupt.size() / 2] ^= 0xFF;
    corrupt[2] = 0xFF;
    struct Case {
        const char* name;
        Bytes frame;
        bool fails;
        bool fresh;  // decoded without a reference
    } cases[] = {
        {"block size past the end", Frame2(0, {0x00, 0x40, 0x00}), true, false},
        {"ends inside a block's size", Frame2(0, {0x00}), true, false},
        {"ends inside the colour table's length", Frame2(1, {0x01}), true, false},
        {"partial header cut", Frame2(0, {0x00, 0x02, 0x04, 0x00}), true, false},
        {"primed without a reference", Frame2(0, Record(0x01, Deflate(reference, &reference))), true, true},
        {"palette over a reference that does not inflate", Frame2(0, Record(0x14, corrupt, 0, 16)), true, false},
        {"partial past the block", Frame2(0, Record(0x04, Deflate(Bytes(96 * 4)), 14, 4)), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InflatingBlockedCodec codec;
        if (!c.fresh) ASSERT_GT(Decode2(&codec, Frame2(0, Record(0, Deflate(reference)))), 0);
        // Exactly the frame's bytes: the sanitizers catch a read past them.
        const Bytes frame = c.frame;
        auto* exact = new uint8_t[frame.size()];
        std::memcpy(exact, frame.data(), frame.size());
        EXPECT_EQ(codec.UnpackFrame(exact, static_cast<int32_t>(frame.size()), 6) < 0, c.fails);
        delete[] exact;
    }
    // A 24-bit record that does not inflate zero-fills its lines and the frame stands.
    InflatingBlockedCodec codec;
    ASSERT_GT(Decode2(&codec, Frame2(0, Record(0, Deflate(reference)))), 0);
    Bytes bad = Deflate(reference, &reference);
    bad[0] = 0xFF;  // an invalid block type
    EXPECT_GE(Decode2(&codec, Frame2(0, Record(0x01, bad))), 0);
}

TEST(ScreenCodecVersion2, PaletteCodeCutAtTheEndEndsTheBlock) {
    // Three pixels: index 5, the 15-bit 0x0521, and a lone first byte of a two-byte code.
    InflatingBlockedCodec codec;
    ASSERT_GE(Decode2(&codec, Frame2(0, Record(0x10, Deflate({5, 0x85, 0x21, 0x85})))), 0);
    const Bytes drawn = Drawn(codec);
    EXPECT_EQ(Bytes(drawn.begin(), drawn.begin() + 9), (Bytes{0xFF, 0xFF, 0xFF, 8, 72, 8, 0, 0, 0}));
}

TEST(ScreenCodecGrid, GeometryAndTraces) {
    InflatingBlockedCodec codec;
    ASSERT_TRUE(codec.SetImageGeometry(100, 50, 64, 64));
    EXPECT_EQ(codec.columns(), 2);
    EXPECT_EQ(codec.rows(), 1);
    EXPECT_EQ(codec.GetBlock(0, 1)->width, 36);
    EXPECT_EQ(codec.GetBlock(0, 0)->height, 50);
    EXPECT_EQ(BlockedCodec::BlockCapacity(64, 64), 12832);
    TraceRecorder trace;
    // Every record empty: nothing changes, the frame is fine.
    const Bytes empty = {0x23, 0x30, 100, 0x30, 50, 0, 0, 0, 0};
    EXPECT_EQ(codec.UnpackFrame(empty.data(), static_cast<int32_t>(empty.size()), 3), 4);
    const Bytes cut = {0x23, 0x30, 100, 0x30, 50, 0, 9, 1};
    EXPECT_LT(codec.UnpackFrame(cut.data(), static_cast<int32_t>(cut.size()), 3), 0);
    EXPECT_TRUE(trace.contains("*** BlockedCodec::UnpackBlock error exit due to bad data size\n"));
}

}  // namespace
