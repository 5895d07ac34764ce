#include "AacBitWriter.h"

#include "codecs/aac/PsDecoder.h"
#include "codecs/aac/SbrBitstream.h"
#include "codecs/aac/SbrFrequencyTables.h"
#include "codecs/aac/SbrHfGenerator.h"
#include "codecs/aac/SbrTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

void putDelta(AacBitWriter& w, int book, int delta) {
    const SbrHuffmanData& b = kSbrHuffmanBooks[book];
    w.put(b.codes[delta + b.offset], b.lengths[delta + b.offset]);
}

SbrBitReader readerOver(const AacBitWriter& w) {
    SbrBitReader r;
    r.init(w.bytes().data(), w.bitCount());
    return r;
}

// A header whose tables are set by hand: 4 high, 2 low and 2 noise bands.
struct HandTables {
    SbrFrequencyTables tables;
    SbrHeader header;
    HandTables() {
        initSbrHeader(header, 22050, 1024, &tables);
        tables.nHigh = 4;
        tables.nLow = 2;
        tables.nQ = 2;
    }
};

}  // namespace

TEST(SbrBitReader, ReadsMsbFirstAndGivesOnesAtTheEnd) {
    const uint8_t data[2] = {0xA5, 0x3C};
    SbrBitReader r;
    r.init(data, 12);
    EXPECT_EQ(r.read(3), 0x5u);
    EXPECT_EQ(r.read(7), 0x14u);  // 0 0101 00
    EXPECT_EQ(r.read(4), 0xFu);   // two data bits 11, then two past the end
    EXPECT_EQ(r.position(), 14);
    EXPECT_EQ(r.read(8), 0xFFu);
    EXPECT_EQ(r.read(8), 0xFFu);
    EXPECT_EQ(r.position(), 14);  // a read at the end does not move
    EXPECT_EQ(r.read(32), 0xFFFFFFFFu);
    EXPECT_EQ(r.bitsLeft(), 0);
}

TEST(SbrBitReader, TenBitCrcMatchesPolynomialDivision) {
    // 0x167 is the remainder of the 37 message bits times x^10 by x^10+x^9+x^5+x^4+x+1.
    AacBitWriter w;
    w.put(0x167, 10);
    const uint32_t message[5] = {0xA5, 0x3C, 0x01, 0xFF, 0x80};
    for (int i = 0; i < 4; ++i) w.put(message[i], 8);
    w.put(0x10, 5);  // first five bits of 0x80
    SbrBitReader r = readerOver(w);
    EXPECT_EQ(SbrCheckCrc(r, 37), 1);
    EXPECT_EQ(r.position(), 10);  // only the CRC field is consumed
    r.setPosition(0);
    EXPECT_EQ(SbrCheckCrc(r, 36), 0);
    r.setPosition(0);
    EXPECT_EQ(SbrCheckCrc(r, 1000), 1);  // clipped to what remains
    SbrBitReader empty;
    empty.init(w.bytes().data(), 10);
    EXPECT_EQ(SbrCheckCrc(empty, 37), 0);  // nothing covered is a mismatch
}

TEST(SbrHuffman, EveryCodewordOfEveryTableDecodesToItsDelta) {
    for (int book = 0; book < kSbrHuffmanBookCount; ++book) {
        const SbrHuffmanData& b = kSbrHuffmanBooks[book];
        AacBitWriter w;
        for (int i = 0; i < b.count; ++i) w.put(b.codes[i], b.lengths[i]);
        SbrBitReader r = readerOver(w);
        for (int i = 0; i < b.count; ++i) ASSERT_EQ(SbrHuffmanDecode(book, r), i - b.offset) << book << " " << i;
        EXPECT_EQ(r.bitsLeft(), 0);
        // Past the end the all-ones bits still end at a codeword.
        SbrHuffmanDecode(book, r);
    }
}

TEST(SbrGrid, ReadsAndChecksEachFrameClass) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int>> bits;
        int accepted;
        std::vector<int> tE, tQ;
        int lA;
    };
    const Case cases[] = {
        {"fixfix 4", {{0, 2}, {2, 2}, {1, 1}}, 1, {0, 4, 8, 12, 16}, {0, 8, 16}, 255},
        {"fixfix 1", {{0, 2}, {0, 2}, {0, 1}}, 1, {0, 16}, {0, 16}, 255},
        {"fixfix 8", {{0, 2}, {3, 2}, {0, 1}}, 0, {}, {}, 0},
        // var_bord_1 3, one relative border of 4, pointer 0: ends at slot 19.
        {"fixvar to 19", {{1, 2}, {3, 2}, {1, 2}, {1, 2}, {0, 2}, {0, 2}}, 1, {0, 15, 19}, {0, 15, 19}, 255},
        // Borders 16, 8, 0, -8: not increasing.
        {"fixvar below 0", {{1, 2}, {0, 2}, {3, 2}, {3, 2}, {3, 2}, {3, 2}, {0, 3}, {0, 4}}, 0, {}, {}, 0},
        // var_bord_0 1, relative 2 and 4, pointer 2: transient at envelope 1.
        {"varfix", {{2, 2}, {1, 2}, {2, 2}, {0, 2}, {1, 2}, {2, 2}, {0, 3}}, 1, {1, 3, 7, 16}, {1, 3, 16}, 1},
        {"varvar",
         {{3, 2}, {0, 2}, {0, 2}, {1, 2}, {1, 2}, {0, 2}, {1, 2}, {3, 2}, {0, 3}},
         1,
         {0, 2, 12, 16},
         {0, 2, 16},
         1},
        {"varvar 3+2", {{3, 2}, {0, 2}, {0, 2}, {3, 2}, {2, 2}}, 0, {}, {}, 0},
        // pointer 3 exceeds L_E 2.
        {"varfix pointer", {{2, 2}, {0, 2}, {1, 2}, {0, 2}, {3, 2}, {0, 2}}, 0, {}, {}, 0},
    };
    for (const Case& c : cases) {
        AacBitWriter w;
        for (auto [v, n] : c.bits) w.put(v, n);
        SbrBitReader r = readerOver(w);
        SbrChannel ch;
        const int ok = readSbrGrid(r, 16, ch) && checkSbrGrid(ch.frame, 16);
        ASSERT_EQ(ok, c.accepted) << c.name;
        if (!ok) continue;
        EXPECT_EQ(r.bitsLeft(), 0) << c.name;
        ASSERT_EQ(ch.frame.numEnv + 1, static_cast<int>(c.tE.size())) << c.name;
        for (size_t i = 0; i < c.tE.size(); ++i) EXPECT_EQ(ch.frame.tE[i], c.tE[i]) << c.name << " " << i;
        ASSERT_EQ(ch.frame.numNoise + 1, static_cast<int>(c.tQ.size())) << c.name;
        for (size_t i = 0; i < c.tQ.size(); ++i) EXPECT_EQ(ch.frame.tQ[i], c.tQ[i]) << c.name << " " << i;
        EXPECT_EQ(ch.frame.lA, c.lA) << c.name;
    }
    // Frames of 15 slots are never accepted.
    AacBitWriter w;
    w.put(0, 5);
    SbrBitReader r = readerOver(w);
    SbrChannel ch;
    EXPECT_EQ(readSbrGrid(r, 15, ch) && checkSbrGrid(ch.frame, 15), 0);
}

TEST(SbrHeaderReader, RebuildsTablesOnlyWhenBandFieldsChange) {
    SbrFrequencyTables tables;
    SbrHeader h;
    initSbrHeader(h, 24000, 1024, &tables);
    EXPECT_EQ(h.outputRate, 48000);
    EXPECT_EQ(h.numTimeSlots, 16);
    auto header = [](int ampRes, int start, int limiterGains) {
        AacBitWriter w;
        w.put(ampRes, 1);
        w.put(start, 4);
        w.put(9, 4);
        w.put(0, 3);
        w.put(0, 2);
        w.put(1, 1);  // extra 1
        w.put(1, 1);  // extra 2
        w.put(1, 2);  // freq_scale
        w.put(0, 1);
        w.put(2, 2);
        w.put(2, 2);  // limiter bands
        w.put(limiterGains, 2);
        w.put(0, 1);
        w.put(0, 1);
        return w;
    };
    auto read = [&](const AacBitWriter& w, bool pair) {
        SbrBitReader r = readerOver(w);
        const int rebuild = readSbrHeader(h, r, pair);
        EXPECT_EQ(r.bitsLeft(), 0);
        return rebuild;
    };
    EXPECT_EQ(read(header(1, 5, 2), false), 1);  // no active header yet
    EXPECT_EQ(h.bs_stop_freq, 9);
    EXPECT_EQ(h.bs_freq_scale, 1);
    EXPECT_EQ(h.bs_alter_scale, 0);
    EXPECT_EQ(h.bs_interpol_freq, 0);
    h.state = 2;
    EXPECT_EQ(read(header(0, 5, 3), false), 0);  // amp_res and limiter gains only
    EXPECT_EQ(h.bs_amp_res, 0);
    EXPECT_EQ(h.bs_limiter_gains, 3);
    EXPECT_EQ(read(header(0, 6, 3), true), 1);
    EXPECT_EQ(h.channelMode, 2);
    // Without the extra fields the defaults come back, which differ from freq_scale 1.
    AacBitWriter plain;
    plain.put(0, 1);
    plain.put(6, 4);
    plain.put(9, 4);
    plain.put(0, 5);
    plain.put(0, 2);
    EXPECT_EQ(read(plain, false), 1);
    EXPECT_EQ(h.bs_freq_scale, 2);
    EXPECT_EQ(h.bs_alter_scale, 1);
    EXPECT_EQ(h.bs_smoothing_mode, 1);
}

TEST(SbrElement, SingleChannelReadsEveryFieldInOrder) {
    HandTables t;
    t.header.bs_amp_res = 1;
    t.header.frameError = 1;
    AacBitWriter w;
    w.put(0, 1);                 // bs_data_extra
    w.put(0, 4);                 // FIXFIX, one envelope
    w.put(1, 1);                 // high resolution
    w.put(0, 1);                 // df_env
    w.put(0, 1);                 // df_noise
    w.put(1, 2);                 // invf 0
    w.put(3, 2);                 // invf 1
    w.put(100, 7);               // one envelope of a FIXFIX frame: 1.5 dB, 7 bits
    putDelta(w, kSbrFEnv15, 1);  // the rest are frequency deltas
    putDelta(w, kSbrFEnv15, -2);
    putDelta(w, kSbrFEnv15, 0);
    w.put(17, 5);
    putDelta(w, kSbrFEnv30, -3);
    w.put(1, 1);
    w.put(0xA, 4);  // add_harmonic for 4 bands
    w.put(1, 1);    // extended data
    w.put(2, 4);    // two bytes
    w.put(1, 2);    // an extension id that is skipped
    w.put(0x2AAA, 14);
    const int expectedEnd = w.bitCount();
    w.put(0, 3);
    SbrBitReader r = readerOver(w);
    SbrChannel ch;
    ASSERT_EQ(readSbrSingleChannelElement(t.header, ch, r), 1);
    EXPECT_EQ(r.position(), expectedEnd);
    EXPECT_EQ(t.header.frameError, 0);
    EXPECT_EQ(ch.ampRes, 0);
    EXPECT_EQ(ch.numEnvValues, 4);
    const float env[4] = {100, 1, -2, 0};  // the integers as read; summing is a later stage
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ch.envelope[i], env[i]) << i;
    EXPECT_EQ(ch.noise[0], 17);
    EXPECT_EQ(ch.noise[1], -3);
    EXPECT_EQ(ch.bs_invf_mode[0], 1);
    EXPECT_EQ(ch.bs_invf_mode[1], 3);
    const uint8_t harmonic[5] = {1, 0, 1, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ch.bs_add_harmonic[i], harmonic[i]) << i;
}

TEST(SbrElement, CoupledPairReadsLevelThenBalanceWithDoubledBalanceValues) {
    HandTables t;
    t.header.bs_amp_res = 0;
    t.header.channelMode = 2;
    AacBitWriter w;
    w.put(0, 1);  // bs_data_extra
    w.put(1, 1);  // coupling
    w.put(0, 2);  // FIXFIX
    w.put(1, 2);  // two envelopes
    w.put(0, 1);  // low resolution: 2 values each
    w.put(1, 2);  // df_env ch0: 0, 1
    w.put(0, 2);  // df_noise ch0: 0, 0
    w.put(0, 2);  // df_env ch1: 0, 0
    w.put(3, 2);  // df_noise ch1: 1, 1
    w.put(2, 2);  // invf ch0 (copied to ch1)
    w.put(1, 2);
    // Level channel: envelope, then noise.
    w.put(50, 7);
    putDelta(w, kSbrFEnv15, 2);
    putDelta(w, kSbrTEnv15, -1);
    putDelta(w, kSbrTEnv15, 1);
    w.put(10, 5);
    putDelta(w, kSbrFEnv30, 1);
    w.put(3, 5);
    putDelta(w, kSbrFEnv30, 0);
    // Balance channel: 6-bit first values, balance tables, everything doubled.
    w.put(12, 6);
    putDelta(w, kSbrFEnvBal15, -3);
    w.put(0, 6);
    putDelta(w, kSbrFEnvBal15, 2);
    putDelta(w, kSbrTNoiseBal30, 1);
    putDelta(w, kSbrTNoiseBal30, -1);
    putDelta(w, kSbrTNoiseBal30, 0);
    putDelta(w, kSbrTNoiseBal30, 5);
    w.put(0, 2);  // no sinusoids
    w.put(0, 1);  // no extension
    SbrBitReader r = readerOver(w);
    SbrChannel ch0, ch1;
    ASSERT_EQ(readSbrChannelPairElement(t.header, ch0, ch1, r), 1);
    EXPECT_EQ(r.bitsLeft(), 0);
    EXPECT_EQ(ch0.coupling, 1);
    EXPECT_EQ(ch1.coupling, 2);
    EXPECT_EQ(ch1.frame.numEnv, 2);
    EXPECT_EQ(ch1.bs_invf_mode[0], 2);
    EXPECT_EQ(ch1.bs_invf_mode[1], 1);
    const float env0[4] = {50, 2, -1, 1}, noise0[4] = {10, 1, 3, 0};
    const float env1[4] = {24, -6, 0, 4}, noise1[4] = {2, -2, 0, 10};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ch0.envelope[i], env0[i]) << i;
        EXPECT_EQ(ch0.noise[i], noise0[i]) << i;
        EXPECT_EQ(ch1.envelope[i], env1[i]) << i;
        EXPECT_EQ(ch1.noise[i], noise1[i]) << i;
    }
}

TEST(SbrElement, PairRefusedAfterSingleHeaderAndOnParametricStereoExtension) {
    HandTables t;
    t.header.state = 2;
    t.header.channelMode = 1;
    AacBitWriter w;
    w.put(0, 8);
    SbrBitReader r = readerOver(w);
    SbrChannel ch0, ch1;
    EXPECT_EQ(readSbrChannelPairElement(t.header, ch0, ch1, r), 0);
    EXPECT_EQ(t.header.state, 1);

    AacBitWriter ext;
    ext.put(1, 1);
    ext.put(1, 4);
    ext.put(2, 2);  // parametric stereo
    ext.put(0, 6);
    SbrBitReader er = readerOver(ext);
    EXPECT_EQ(readSbrExtension(er, t.header, true), 0);
    er.setPosition(0);
    EXPECT_EQ(readSbrExtension(er, t.header, false), 1);  // a single channel skips it
    EXPECT_EQ(er.position(), 13);
    EXPECT_EQ(t.header.channelMode, 1);
    // With a parametric stereo state the payload is read there and the element becomes a pair.
    PsDecoder ps;
    ps.initPsState();
    t.header.ps = &ps;
    er.setPosition(0);
    EXPECT_EQ(readSbrExtension(er, t.header, false), 1);
    EXPECT_EQ(er.position(), 13);
    EXPECT_EQ(t.header.channelMode, 3);
    t.header.ps = nullptr;
    // An envelope of more than 240 values is refused.
    t.tables.nHigh = 49;
    SbrChannel big;
    big.frame.numEnv = 5;
    for (int e = 0; e < 5; ++e) big.frame.freqRes[e] = 1;
    EXPECT_EQ(readSbrEnvelope(t.header, big, er), 0);
}

TEST(SbrFrequencyTables, StartAndStopBandsByRate) {
    struct Case {
        int rate, start, stop, ok, k0, k2;
    };
    const Case cases[] = {
        {48000, 0, 0, 1, 7, 21},    {16000, 15, 0, 1, 31, 48},
        {8000, 5, 0, 0, 0, 0},      {22050, 10, 15, 1, 22, 64},  // 3 * 22 = 66, limited to 64
        {24000, 15, 14, 1, 32, 64},                              // 2 * k0
        {44100, 2, 9, 0, 0, 0},                                  // k2 - k0 = 47 - 11 = 36 is over 35 at 44.1 kHz
        {44100, 3, 9, 1, 12, 47},                                // 35 passes
        {32000, 4, 9, 1, 16, 52},                                // 36 passes at 32 kHz
        {32000, 0, 13, 0, 0, 0},                                 // 61 - 10 is wider than 48
        {48000, 9, 13, 0, 0, 0},                                 // k0 = 17 + ... against 59: over 32 at 48 kHz
        {48000, 15, 0, 0, 0, 0},                                 // k0 = 31 above k2 = 21
    };
    for (const Case& c : cases) {
        SbrFrequencyTables tables;
        SbrHeader h;
        initSbrHeader(h, c.rate / 2, 1024, &tables);
        h.outputRate = static_cast<uint16_t>(c.rate);
        h.bs_start_freq = static_cast<uint8_t>(c.start);
        h.bs_stop_freq = static_cast<uint8_t>(c.stop);
        h.bs_freq_scale = 0;
        h.bs_alter_scale = 0;
        uint8_t master[65];
        int n = 0;
        const int rc = buildSbrMasterTable(master, n, h);
        EXPECT_EQ(rc == 0, c.ok == 1) << c.rate << " " << c.start << " " << c.stop;
        if (rc != 0) continue;
        EXPECT_EQ(master[0], c.k0) << c.rate << " " << c.start;
        EXPECT_EQ(master[n], c.k2) << c.rate << " " << c.stop;
    }
}

namespace {

SbrHeader masterHeader(SbrFrequencyTables& tables, int rate, int start, int stop, int scale, int alter) {
    SbrHeader h;
    initSbrHeader(h, rate / 2, 1024, &tables);
    h.bs_start_freq = static_cast<uint8_t>(start);
    h.bs_stop_freq = static_cast<uint8_t>(stop);
    h.bs_freq_scale = static_cast<uint8_t>(scale);
    h.bs_alter_scale = static_cast<uint8_t>(alter);
    return h;
}

std::vector<int> masterOf(const SbrHeader& h) {
    uint8_t master[65];
    int n = 0;
    if (buildSbrMasterTable(master, n, h) != 0) return {};
    return std::vector<int>(master, master + n + 1);
}

}  // namespace

TEST(SbrFrequencyTables, MasterTablesLinearAndLogarithmic) {
    SbrFrequencyTables tables;
    // 44.1 kHz, start 5, stop 0: k0 14, k2 23. Linear, 9 bands wide.
    EXPECT_EQ(masterOf(masterHeader(tables, 44100, 5, 0, 0, 0)),
              (std::vector<int>{14, 15, 16, 17, 18, 19, 20, 21, 23}));
    // Steps of two: 2 * NINT(9 / 4) = 4 bands, the odd band widens the last.
    EXPECT_EQ(masterOf(masterHeader(tables, 44100, 5, 0, 0, 1)), (std::vector<int>{14, 16, 18, 20, 23}));
    // 6 bands wide in steps of two: 2 * NINT(1.5) = 4 bands, too many, so the first two shrink.
    EXPECT_EQ(masterOf(masterHeader(tables, 48000, 7, 0, 0, 1)), (std::vector<int>{15, 16, 17, 19, 21}));
    // Two regions (47 / 14 > 2.2449), ten bands an octave, warped upper region; values worked out
    // with single-precision arithmetic outside the decoder.
    EXPECT_EQ(masterOf(masterHeader(tables, 44100, 5, 9, 2, 1)),
              (std::vector<int>{14, 15, 16, 17, 18, 19, 20, 22, 24, 26, 28, 30, 33, 36, 39, 43, 47}));
    // One region: 23 / 14 is below 2.2449.
    const std::vector<int> one = masterOf(masterHeader(tables, 44100, 5, 0, 1, 0));
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.front(), 14);
    EXPECT_EQ(one.back(), 23);
    for (size_t i = 1; i < one.size(); ++i) EXPECT_GT(one[i], one[i - 1]);
}

TEST(SbrFrequencyTables, DerivedTablesAndTheirRefusals) {
    SbrFrequencyTables tables;
    SbrHeader h = masterHeader(tables, 44100, 5, 9, 2, 1);
    h.bs_noise_bands = 2;
    ASSERT_EQ(deriveSbrFrequencyTables(h), 0);
    EXPECT_EQ(tables.nMaster, 16);
    EXPECT_EQ(tables.nHigh, 16);
    EXPECT_EQ(tables.nLow, 8);
    const uint8_t low[9] = {14, 16, 18, 20, 24, 28, 33, 39, 47};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(tables.fTableLow[i], low[i]) << i;
    EXPECT_EQ(tables.nQ, 3);  // NINT(2 * log2(47 / 14))
    const uint8_t noise[4] = {14, 18, 28, 47};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tables.fTableNoise[i], noise[i]) << i;
    EXPECT_EQ(tables.kx, 14);
    EXPECT_EQ(tables.upperBand, 47);

    // Odd NHigh: the first low band is one high band wide.
    h.bs_xover_band = 1;
    ASSERT_EQ(deriveSbrFrequencyTables(h), 0);
    EXPECT_EQ(tables.nHigh, 15);
    EXPECT_EQ(tables.nLow, 8);
    const uint8_t lowOdd[9] = {15, 16, 18, 20, 24, 28, 33, 39, 47};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(tables.fTableLow[i], lowOdd[i]) << i;

    h.bs_xover_band = 7;  // still within the 16 master bands
    EXPECT_EQ(deriveSbrFrequencyTables(h), 0);
    SbrHeader past = masterHeader(tables, 44100, 5, 0, 0, 1);  // 4 master bands
    past.bs_xover_band = 5;
    EXPECT_EQ(deriveSbrFrequencyTables(past), -1);
    past.bs_xover_band = 0;
    past.bs_noise_bands = 0;
    ASSERT_EQ(deriveSbrFrequencyTables(past), 0);
    EXPECT_EQ(tables.nQ, 1);
}

TEST(SbrPatches, CopiesLowBandsUpAndDropsANarrowLastPatch) {
    SbrFrequencyTables tables;
    SbrHeader h = masterHeader(tables, 44100, 5, 9, 2, 1);
    ASSERT_EQ(deriveSbrFrequencyTables(h), 0);
    SbrPatch patch;
    ASSERT_EQ(buildSbrPatches(patch, 0, tables.kx, tables.fMaster, tables.nMaster, tables.fTableNoise, tables.nQ,
                              tables.upperBand, 44100),
              0);
    struct Expected {
        int sourceStart, sourceEnd, target, shift, bands;
    };
    auto expectPatches = [&patch](std::initializer_list<Expected> expected) {
        ASSERT_EQ(patch.numPatches, static_cast<int>(expected.size()));
        int i = 0;
        for (const Expected& e : expected) {
            const SbrPatchRecord& p = patch.patches[i];
            EXPECT_EQ(p.sourceStart, e.sourceStart) << i;
            EXPECT_EQ(p.sourceEnd, e.sourceEnd) << i;
            EXPECT_EQ(p.targetStart, e.target) << i;
            EXPECT_EQ(p.shift, e.shift) << i;
            EXPECT_EQ(p.numBands, e.bands) << i;
            ++i;
        }
    };
    expectPatches({{2, 14, 14, 12, 12}, {4, 14, 26, 22, 10}, {2, 13, 36, 34, 11}});
    EXPECT_EQ(patch.lowestSource, 2);
    EXPECT_EQ(patch.highestSourceEnd, 14);
    EXPECT_EQ(patch.noiseBorders[0], 18);
    EXPECT_EQ(patch.noiseBorders[2], 47);

    // Bands 10..18 from 2..10, then 18..20 would be a two-band patch: dropped.
    const uint8_t master[3] = {10, 18, 20};
    const uint8_t noise[2] = {10, 20};
    ASSERT_EQ(buildSbrPatches(patch, 0, 10, master, 2, noise, 1, 20, 32000), 0);
    ASSERT_EQ(patch.numPatches, 1);
    EXPECT_EQ(patch.patches[0].sourceStart, 2);
    EXPECT_EQ(patch.patches[0].numBands, 8);

    // A high crossover: the first patch reaches down from the low band's top, a second one fills
    // the rest from its upper part (nothing is refused for want of a source).
    SbrFrequencyTables high;
    SbrHeader crossover = masterHeader(high, 16000, 0, 0, 0, 1);
    crossover.bs_xover_band = 7;
    ASSERT_EQ(deriveSbrFrequencyTables(crossover), 0);
    ASSERT_EQ(high.kx, 30);
    ASSERT_EQ(buildSbrPatches(patch, 0, high.kx, high.fMaster, high.nMaster, high.fTableNoise, high.nQ, high.upperBand,
                              16000),
              0);
    expectPatches({{2, 16, 30, 28, 14}, {12, 16, 44, 32, 4}});
    // Each channel's generator is linked to the shared patches; only channel 0 builds them.
    SbrHfGenerator generators[2];
    SbrPatch shared;
    EXPECT_EQ(setupSbrPatches(shared, generators[1], high.kx, high.fMaster, high.nMaster, high.upperBand, 32,
                              high.fTableNoise, high.nQ, 16000, 1),
              0);
    EXPECT_EQ(generators[1].patch, &shared);
    EXPECT_EQ(shared.numPatches, 0);
    EXPECT_EQ(setupSbrPatches(shared, generators[0], high.kx, high.fMaster, high.nMaster, high.upperBand, 32,
                              high.fTableNoise, high.nQ, 16000, 0),
              0);
    EXPECT_EQ(generators[0].patch, &shared);
    EXPECT_EQ(shared.numPatches, 2);
    EXPECT_EQ(shared.slotsPerFrame, 32);

    const uint8_t lowStart[2] = {4, 20};
    EXPECT_EQ(buildSbrPatches(patch, 0, 4, lowStart, 1, noise, 1, 20, 32000), 1);
    // A master table too coarse for any patch is refused rather than looping.
    const uint8_t coarse[3] = {10, 19, 21};
    EXPECT_EQ(buildSbrPatches(patch, 0, 10, coarse, 2, noise, 1, 21, 32000), -1);
}

#include "codecs/aac/SbrDecoder.h"

#include <cmath>

namespace {

// A payload as the fill element reader stores it: four padding bits, then `body`, padded to bytes.
// With a CRC the 10-bit check value of the bits after it is computed by polynomial division.
std::vector<uint8_t> payloadOf(const AacBitWriter& body, bool crc) {
    std::vector<int> bits;
    for (int i = 0; i < body.bitCount(); ++i) bits.push_back((body.bytes()[i / 8] >> (7 - i % 8)) & 1);
    const int total = 4 + (crc ? 10 : 0) + static_cast<int>(bits.size());
    const int padded = (total + 7) / 8 * 8;
    bits.resize(bits.size() + (padded - total), 0);
    AacBitWriter w;
    w.put(0, 4);
    if (crc) {
        std::vector<int> r(bits);
        r.resize(bits.size() + 10, 0);
        const int g[11] = {1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1};  // x^10 + x^9 + x^5 + x^4 + x + 1
        for (size_t i = 0; i < bits.size(); ++i)
            if (r[i])
                for (int k = 0; k < 11; ++k) r[i + k] ^= g[k];
        for (size_t i = bits.size(); i < r.size(); ++i) w.put(r[i], 1);
    }
    for (int b : bits) w.put(b, 1);
    return w.bytes();
}

AacBitWriter singleChannelFrame(bool withHeader, int startFreq, int invf = 0, int stopFreq = 9) {
    AacBitWriter w;
    w.put(withHeader, 1);
    if (withHeader) {
        w.put(1, 1);                                // amp_res
        w.put(startFreq, 4);                        // start 5 at 44.1 kHz: k0 14
        w.put(static_cast<uint32_t>(stopFreq), 4);  // stop 9: k2 47
        w.put(0, 3);                                // xover
        w.put(0, 2);
        w.put(0, 2);  // defaults: freq_scale 2, alter 1, noise bands 2, limiter fields
    }
    w.put(0, 1);  // data_extra
    w.put(0, 5);  // FIXFIX, one envelope, low resolution: 8 values
    w.put(0, 2);  // df_env, df_noise
    for (int q = 0; q < 3; ++q) w.put(static_cast<uint32_t>(invf), 2);  // invf for 3 noise bands
    w.put(40, 7);
    for (int i = 0; i < 7; ++i) putDelta(w, kSbrFEnv15, 0);
    w.put(5, 5);
    for (int i = 0; i < 2; ++i) putDelta(w, kSbrFEnv30, 0);
    w.put(0, 2);  // no sinusoids, no extension
    return w;
}

}  // namespace

TEST(SbrDecoderPayload, HeaderThenFramesWithCrcAndLengthChecks) {
    SbrDecoder sbr;
    sbr.init(22050, 1024);
    std::vector<uint8_t> p = payloadOf(singleChannelFrame(true, 5), true);
    ASSERT_EQ(sbr.readPayload(0, 14, p.data(), static_cast<int>(p.size())), 1);
    EXPECT_EQ(sbr.header().state, 2);
    EXPECT_EQ(sbr.header().frameError, 0);
    EXPECT_EQ(sbr.tables().nLow, 8);
    // 40 at 1.5 dB: 2^(20 + 4), a quarter of the textbook 64 * 2^20.
    EXPECT_EQ(sbr.channel(0).envelope[0], std::exp2(24.0f));
    EXPECT_EQ(sbr.channel(0).envelope[7], std::exp2(24.0f));
    EXPECT_EQ(sbr.channel(0).noise[0], 2.0f);  // 2^(6 - 5)
    EXPECT_EQ(sbr.patch().numPatches, 3);

    // A frame without a header keeps the active one.
    std::vector<uint8_t> q = payloadOf(singleChannelFrame(false, 5), false);
    EXPECT_EQ(sbr.readPayload(0, 13, q.data(), static_cast<int>(q.size())), 1);
    // One flipped bit: CRC mismatch.
    p[5] ^= 0x10;
    EXPECT_EQ(sbr.readPayload(0, 14, p.data(), static_cast<int>(p.size())), 0);
    EXPECT_EQ(sbr.header().frameError, 1);
    EXPECT_EQ(sbr.header().prevFrameError, 0);
    EXPECT_EQ(sbr.history(0).prevEnvelope[0], 38);  // concealed: 3 dB down
    // A trailing byte the data do not account for.
    q.push_back(0);
    EXPECT_EQ(sbr.readPayload(0, 13, q.data(), static_cast<int>(q.size())), 0);
    // Too short for a CRC, data after an element that carries none, and no payload at all.
    EXPECT_EQ(sbr.readPayload(0, 14, q.data(), 1), 0);
    EXPECT_EQ(sbr.readPayload(3, 13, q.data(), static_cast<int>(q.size())), 0);
    EXPECT_EQ(sbr.readPayload(0, 13, nullptr, 0), 0);
    EXPECT_EQ(sbr.header().state, 1);

    // A first header whose tables cannot be built is reported; later ones fall back to defaults.
    SbrDecoder bad;
    bad.init(4000, 1024);  // 8 kHz output: no table
    std::vector<uint8_t> h = payloadOf(singleChannelFrame(true, 5), false);
    EXPECT_EQ(bad.readPayload(0, 13, h.data(), static_cast<int>(h.size())), 13);
    SbrDecoder fresh;
    fresh.init(22050, 1024);
    EXPECT_EQ(fresh.readPayload(0, 13, q.data(), static_cast<int>(q.size()) - 1), 0);  // no header yet
    EXPECT_EQ(fresh.header().state, 1);
    EXPECT_EQ(fresh.tables().kx, 32);
}

// A header that changes the settings resets the QMF banks but not the HF generator: its chirp
// factors go on from the last frame's.
TEST(SbrDecoderFrames, ChirpFactorsCarryOverAHeaderChange) {
    SbrDecoder sbr;
    sbr.init(22050, 1024);
    const std::vector<uint8_t> first = payloadOf(singleChannelFrame(true, 5, 3), false);
    const std::vector<uint8_t> next = payloadOf(singleChannelFrame(false, 5, 3), false);
    // Other bands: the frame's values may no longer fit them, and it is concealed with the last
    // frame's inverse-filtering modes.
    const std::vector<uint8_t> changed = payloadOf(singleChannelFrame(true, 5, 3, 8), false);
    float work[2 * SbrDecoder::kOutputLength] = {};
    auto decode = [&](const std::vector<uint8_t>& payload) {
        std::fill(std::begin(work), std::end(work), 0.0f);
        return sbr.decodeFrame(0, 13, payload.data(), static_cast<int>(payload.size()), work, 1);
    };
    ASSERT_EQ(decode(first), 0);
    ASSERT_EQ(decode(next), 0);
    ASSERT_EQ(decode(next), 0);
    const float before = sbr.generator(0).prevBw[0];
    EXPECT_GT(before, 0.95f);
    ASSERT_EQ(decode(changed), 0);
    EXPECT_EQ(sbr.header().state, 2);
    EXPECT_EQ(sbr.header().bs_stop_freq, 8);
    EXPECT_FLOAT_EQ(sbr.generator(0).prevBw[0], sbrChirpFactor(3, 3, before));
}

// The decoder as the core makes and drives it: refused settings, and the frame-error flag of a
// payload that came before any state, which holds back output until a header's frame clears it.
TEST(SbrDecoderFrames, CreateDecodeFrameAndAnErrorBeforeAnyState) {
    EXPECT_EQ(SbrDecoder::Create(22050, 960, 0, 0), nullptr);
    EXPECT_EQ(SbrDecoder::Create(22050, 1024, 1, 0), nullptr);
    EXPECT_EQ(SbrDecoder::Destroy(nullptr), 0);
    SbrDecoder* sbr = SbrDecoder::Create(22050, 1024, 0, 0);
    ASSERT_NE(sbr, nullptr);
    EXPECT_EQ(sbr->header().outputRate, 44100);

    const std::vector<uint8_t> noHeader = payloadOf(singleChannelFrame(false, 5), false);
    const std::vector<uint8_t> withHeader = payloadOf(singleChannelFrame(true, 5), false);
    struct Step {
        const char* what;
        int elementId;
        int lfe;
        const std::vector<uint8_t>* bytes;
        int result;
        int state;
        int frameError;
    };
    const Step steps[] = {
        // A payload after an LFE element carries no SBR data: flagged, and no state to go on with.
        {"payload after an LFE", 3, 1, &noHeader, 13, 0, 1},
        // Defaults would be installed, but the flag stands: still nothing.
        {"no header after the error", 0, 0, &noHeader, 13, 0, 1},
        // A header's frame whose first envelope is coded across frequency clears it.
        {"header", 0, 0, &withHeader, 0, 2, 0},
        {"frame on the header", 0, 0, &noHeader, 0, 2, 0},
        // Once a state exists, errors are concealed and output goes on.
        {"payload after an LFE with a state", 3, 1, &noHeader, 0, 2, 1},
    };
    float work[2 * SbrDecoder::kOutputLength] = {};
    for (const Step& step : steps) {
        SbrExtensionPayload payload;
        payload.elementId = step.elementId;
        payload.extensionType = 13;
        payload.count = static_cast<int>(step.bytes->size());
        payload.bytes = step.bytes->data();
        int channels = 1;
        EXPECT_EQ(SbrDecoder::DecodeFrame(sbr, &payload, work, &channels, 1, 0, step.lfe), step.result) << step.what;
        EXPECT_EQ(sbr->header().state, step.state) << step.what;
        EXPECT_EQ(sbr->header().frameError, step.frameError) << step.what;
    }
    EXPECT_EQ(SbrDecoder::Destroy(sbr), 0);

    // Without an earlier error, a first payload without a header runs on defaults at once, and a
    // payload too short for its check word is flagged but still read for its header flag.
    SbrDecoder* fresh = SbrDecoder::Create(22050, 1024, 0, 0);
    ASSERT_NE(fresh, nullptr);
    SbrExtensionPayload payload{0, 13, static_cast<int>(noHeader.size()), noHeader.data()};
    int channels = 1;
    EXPECT_EQ(SbrDecoder::DecodeFrame(fresh, &payload, work, &channels, 1, 0, 0), 0);
    EXPECT_EQ(fresh->header().state, 1);
    EXPECT_EQ(fresh->header().frameError, 0);
    payload = {0, 14, 1, noHeader.data()};
    EXPECT_EQ(SbrDecoder::DecodeFrame(fresh, &payload, work, &channels, 1, 0, 0), 0);
    EXPECT_EQ(fresh->header().state, 1);
    EXPECT_EQ(fresh->header().frameError, 1);
    SbrDecoder::Destroy(fresh);
}

#include "codecs/aac/SbrQmf.h"

#include <cmath>
#include <cstring>

namespace {

// Runs `frames` frames of 1,024 core samples through analysis and synthesis; returns the output.
std::vector<float> qmfRoundTrip(const std::vector<float>& input, int kx, bool downsampled, bool lowPower = false) {
    QmfBank analysis;
    QmfBank synthesis;
    initQmfAnalysisBank(analysis, 32, kx);
    initQmfSynthesisBank(synthesis, 32, downsampled ? 32 : 64, downsampled);
    const int perSlot = downsampled ? 32 : 64;
    std::vector<float> out(input.size() / 32 * perSlot);
    static float re[32][64], im[32][64];
    for (size_t f = 0; f + 1024 <= input.size(); f += 1024) {
        qmfAnalysis(input.data() + f, re, im, analysis, lowPower);
        qmfSynthesis(re, im, out.data() + f / 32 * perSlot, synthesis, lowPower);
    }
    return out;
}

// SNR in dB of `x` from `start` against its least-squares fit by a sine of `cycles` per sample,
// and the fitted amplitude.
std::pair<double, double> sineFit(const std::vector<float>& x, size_t start, double cycles) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    const double pi = 3.14159265358979323846;
    for (size_t n = start; n < x.size(); ++n) {
        const double s = std::sin(2 * pi * cycles * n), c = std::cos(2 * pi * cycles * n);
        ss += s * s, cc += c * c, sc += s * c, xs += x[n] * s, xc += x[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double signal = 0, error = 0;
    for (size_t n = start; n < x.size(); ++n) {
        const double fit = a * std::sin(2 * pi * cycles * n) + b * std::cos(2 * pi * cycles * n);
        signal += fit * fit;
        error += (x[n] - fit) * (x[n] - fit);
    }
    return {10 * std::log10(signal / error), std::sqrt(a * a + b * b)};
}

}  // namespace

TEST(SbrQmf, ZeroStaysZeroAndASinePassesAtUnityGain) {
    std::vector<float> sine(8192);
    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = 1000.0f * static_cast<float>(std::sin(0.1 * 3.14159265358979 * n));
    for (const bool lowPower : {false, true}) {
        SCOPED_TRACE(lowPower ? "real-valued" : "complex");
        std::vector<float> silence(4096, 0.0f);
        for (float v : qmfRoundTrip(silence, 32, false, lowPower)) ASSERT_EQ(v, 0.0f);
        // 64 bands: twice the rate, so the sine has half the frequency per output sample.
        const auto [snr64, gain64] = sineFit(qmfRoundTrip(sine, 32, false, lowPower), 2048, 0.025);
        EXPECT_GT(snr64, 60.0);
        EXPECT_NEAR(gain64, 1000.0, 5.0);
        // Downsampled: 32 samples per slot, the core rate.
        const std::vector<float> down = qmfRoundTrip(sine, 32, true, lowPower);
        EXPECT_EQ(down.size(), sine.size());
        const auto [snr32, gain32] = sineFit(down, 1024, 0.05);
        EXPECT_GT(snr32, 60.0);
        EXPECT_NEAR(gain32, 1000.0, 5.0);
    }
}

namespace {

// The real-valued banks straight from their definitions, in double: the analysis
// X(k) = sum_n u(n) cos(pi (k + 1/2)(2n - 96) / 64) over the windowed history, and the synthesis
// v(n) = 1/16 sum_k X(k) cos(pi (k + 1/2)(2n - G) / 2G) into the five-block filter of G bands.
struct RealQmfReference {
    std::vector<double> x = std::vector<double>(320, 0.0);  // newest first
    std::vector<double> v;
    int g;
    explicit RealQmfReference(int bands) : v(20 * bands, 0.0), g(bands) {}

    std::vector<double> analyse(const float* input) {
        const double pi = 3.14159265358979323846;
        x.insert(x.begin(), 32, 0.0);
        x.resize(320);
        for (int i = 0; i < 32; ++i) x[31 - i] = input[i];
        std::vector<double> out(32, 0.0);
        for (int k = 0; k < 32; ++k)
            for (int n = 0; n < 64; ++n) {
                double u = 0;
                for (int j = 0; j < 5; ++j) u += x[n + 64 * j] * kSbrQmfWindow[2 * (n + 64 * j)];
                out[k] += u * std::cos(pi * (k + 0.5) * (2 * n - 96) / 64);
            }
        return out;
    }
    std::vector<double> synthesise(const float* bands) {
        const double pi = 3.14159265358979323846;
        v.insert(v.begin(), 2 * g, 0.0);
        v.resize(20 * g);
        for (int n = 0; n < 2 * g; ++n)
            for (int k = 0; k < g; ++k) v[n] += bands[k] * std::cos(pi * (k + 0.5) * (2 * n - g) / (2 * g)) / 16;
        std::vector<double> out(g, 0.0);
        const int step = 64 / g;
        for (int k = 0; k < g; ++k)
            for (int n = 0; n < 5; ++n)
                out[k] += v[4 * g * n + k] * kSbrQmfWindow[step * (2 * g * n + k)] +
                          v[4 * g * n + 3 * g + k] * kSbrQmfWindow[step * (2 * g * n + g + k)];
        return out;
    }
};

}  // namespace

TEST(SbrQmf, RealValuedBanksEqualTheirDefinitions) {
    uint32_t seed = 3;
    auto next = [&] { return static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 16) - 32768.0f; };
    std::vector<float> input(1024);
    for (float& v : input) v = next();
    QmfBank analysis;
    initQmfAnalysisBank(analysis, 32, 32);
    static float re[32][64], im[32][64];
    std::memset(im, 0x7f, sizeof im);  // must stay untouched
    qmfAnalysis(input.data(), re, im, analysis, true);
    RealQmfReference reference(64);
    double worst = 0, largest = 0;
    for (int s = 0; s < 32; ++s) {
        const std::vector<double> x = reference.analyse(input.data() + 32 * s);
        for (int k = 0; k < 32; ++k) {
            worst = std::max(worst, std::abs(x[k] - re[s][k]));
            largest = std::max(largest, std::abs(x[k]));
        }
        for (int k = 32; k < 64; ++k) ASSERT_EQ(re[s][k], 0.0f);
        ASSERT_EQ(std::memcmp(&im[s][0], &im[31][63], 4), 0);
    }
    EXPECT_LT(worst, 1e-5 * largest);

    // The synthesis of random subbands, all 64 used and the 32-band variant, over several slots so
    // that the filter history is exercised.
    for (const bool downsampled : {false, true}) {
        QmfBank synthesis;
        initQmfSynthesisBank(synthesis, 32, downsampled ? 32 : 64, downsampled);
        RealQmfReference ref(downsampled ? 32 : 64);
        const int g = downsampled ? 32 : 64;
        for (int s = 0; s < 32; ++s)
            for (int k = 0; k < 64; ++k) re[s][k] = next();
        std::vector<float> out(32 * g);
        qmfSynthesis(re, im, out.data(), synthesis, true);
        worst = largest = 0;
        for (int s = 0; s < 32; ++s) {
            const std::vector<double> y = ref.synthesise(re[s]);
            for (int k = 0; k < g; ++k) {
                worst = std::max(worst, std::abs(y[k] - out[s * g + k]));
                largest = std::max(largest, std::abs(y[k]));
            }
        }
        EXPECT_LT(worst, 1e-5 * largest) << g << " bands";
    }
}

TEST(SbrQmf, AnalysisCompletesOnlyTheBandsBelowKx) {
    std::vector<float> noise(1024);
    uint32_t seed = 1;
    for (float& v : noise) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 16) - 32768.0f;
    QmfBank bank;
    initQmfAnalysisBank(bank, 32, 16);
    static float re[32][64], im[32][64];
    qmfAnalysis(noise.data(), re, im, bank);
    double below = 0, above = 0;
    for (int s = 0; s < 32; ++s)
        for (int k = 0; k < 64; ++k) (k < 16 ? below : above) += re[s][k] * re[s][k] + im[s][k] * im[s][k];
    EXPECT_GT(below, 0.0);
    EXPECT_EQ(above, 0.0);
}

#include "codecs/aac/SbrHfGenerator.h"

TEST(SbrHfGenerator, ChirpFactorsFollowTheModes) {
    struct Case {
        int mode, prev;
        float prevBw, bw;
    };
    const Case cases[] = {
        {3, 0, 0.0f, 0.888125f},  {3, 3, 0.888125f, 0.9713867f}, {0, 0, 0.0f, 0.0f},
        {1, 0, 0.0f, 0.54375f},   {1, 1, 0.0f, 0.6796875f},      {0, 1, 0.5f, 0.590625f},
        {2, 2, 0.95f, 0.9125f},   {0, 0, 0.01f, 0.0f},  // decays below 1/64: off
        {3, 3, 0.999f, 0.98475f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(sbrChirpFactor(c.mode, c.prev, c.prevBw), c.bw, 1e-6f)
            << c.mode << " " << c.prev << " " << c.prevBw;
    EXPECT_EQ(sbrChirpFactor(3, 3, 1.05f), 0.99609375f);  // the upper clamp
}

namespace {

// One patch copying bands 2..10 to 10..18 with a single noise band.
SbrPatch onePatch() {
    SbrPatch p;
    p.numPatches = 1;
    p.patches[0] = SbrPatchRecord{2, 10, 10, 10, 8, 8};
    p.lowestSource = 2;
    p.highestSourceEnd = 10;
    p.noiseBorders[0] = 18;
    return p;
}

}  // namespace

TEST(SbrHfGenerator, ModeZeroCopiesSourcesIntoTheGeneratedRowsOnly) {
    static float re[38][64], im[38][64];
    uint32_t seed = 7;
    for (int l = 0; l < 38; ++l)
        for (int k = 0; k < 64; ++k) {
            re[l][k] = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 20);
            im[l][k] = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 20);
        }
    const float row36 = re[36][12], row35above = re[35][40];
    const SbrPatch patch = onePatch();
    SbrHfGenerator gen;
    gen.patch = &patch;
    const int32_t modes[1] = {0};
    generateSbrHighBand(gen, re, im, 0, 2, 1, modes, modes, 10);  // the frame ends at slot 18
    for (int l = 0; l <= 35; ++l)
        for (int m = 10; m < 18; ++m) {
            ASSERT_EQ(re[l][m], re[l][m - 8]) << l << " " << m;
            ASSERT_EQ(im[l][m], im[l][m - 8]) << l << " " << m;
        }
    EXPECT_NE(row35above, 0.0f);
    EXPECT_EQ(re[35][40], 0.0f);             // above the last patch: cleared
    EXPECT_EQ(re[36][12], row36);            // past the generated rows: untouched
    EXPECT_EQ(gen.prevRe[1][3], re[31][3]);  // rows 30, 31 saved for the next frame
}

TEST(SbrHfGenerator, WhitensAPredictableBandWithTheChirpedPredictor) {
    // A real sinusoid obeys x(n) = 2cos(w) x(n-1) - x(n-2): its predictor is (-2cos(w), 1).
    static float re[38][64], im[38][64];
    const SbrPatch patch = onePatch();
    SbrHfGenerator gen;
    gen.patch = &patch;
    const double w = 0.7;
    auto x = [&](int n) { return static_cast<float>(100.0 * std::cos(w * n + 0.3)); };
    gen.prevRe[0][5] = x(-2);
    gen.prevRe[1][5] = x(-1);
    for (int n = 0; n < 38; ++n) re[n][5] = x(n);
    const int32_t modes[1] = {3}, prev[1] = {3};
    gen.prevBw[0] = 0.888125f;
    const float b = 0.9713867f;
    generateSbrHighBand(gen, re, im, 0, 0, 1, modes, prev, 10);
    const float a0 = static_cast<float>(-2.0 * std::cos(w));
    for (int l = 0; l < 32; ++l) {
        const float expected = x(l) + b * a0 * x(l - 1) + b * b * x(l - 2);
        EXPECT_NEAR(re[l][13], expected, 0.05f) << l;
        EXPECT_NEAR(im[l][13], 0.0f, 0.05f) << l;
    }
    EXPECT_NEAR(gen.prevBw[0], b, 1e-6f);
}

TEST(SbrHfGenerator, RealValuedModeEqualsItsDirectFormulaWithTheDegreeOfAliasing) {
    // Two patches over kx = 12 and two noise bands; random real rows whose bands have a mix of
    // positive and negative reflection coefficients (a first-order colouring whose sign changes
    // from band to band).
    SbrPatch patch;
    patch.numPatches = 2;
    patch.patches[0] = SbrPatchRecord{4, 12, 12, 12, 8, 8};
    patch.patches[1] = SbrPatchRecord{6, 12, 20, 20, 14, 6};
    patch.lowestSource = 4;
    patch.highestSourceEnd = 12;
    patch.noiseBorders[0] = 18;
    patch.noiseBorders[1] = 26;
    const int kx = 12, nQ = 2;
    static float re[38][64], im[38][64];
    uint32_t seed = 11;
    auto next = [&] { return static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 16) / 65536.0f - 0.5f; };
    SbrHfGenerator gen;
    gen.patch = &patch;
    const float colour[12] = {0.0f, 0.5f, -0.6f, 0.7f, 0.3f, -0.8f, -0.4f, 0.6f, 0.9f, -0.2f, 0.5f, -0.7f};
    std::vector<std::vector<double>> x(12, std::vector<double>(40));
    for (int j = 0; j < 12; ++j) {
        double previous = 0;
        for (int n = 0; n < 40; ++n) x[j][n] = previous = colour[j] * previous + next();
        gen.prevRe[0][j] = static_cast<float>(x[j][0]);
        gen.prevRe[1][j] = static_cast<float>(x[j][1]);
        for (int l = 0; l < 38; ++l) re[l][j] = static_cast<float>(x[j][l + 2]);
    }
    for (int l = 0; l < 38; ++l)
        for (int m = 12; m < 64; ++m) re[l][m] = 1.0f;
    std::memset(im, 0, sizeof im);
    im[5][14] = 3.0f;  // must stay as it is
    const int32_t invf[2] = {2, 3}, prevInvf[2] = {1, 3};
    gen.prevBw[0] = 0.5f;
    gen.prevBw[1] = 0.9f;
    const double bw[2] = {sbrChirpFactor(2, 1, 0.5f), sbrChirpFactor(3, 3, 0.9f)};
    float degree[64];
    std::fill(degree, degree + 64, -1.0f);
    generateSbrHighBand(gen, re, im, 0, 0, nQ, invf, prevInvf, kx, true, degree);

    // The reference: covariance prediction, reflection coefficients and the degree of aliasing in
    // double, bands 2 .. kx - 1 (from the lowest source band less two).
    double reflection[12] = {}, deg[64] = {};
    double a0[12] = {}, a1[12] = {};
    for (int j = 2; j < kx; ++j) {
        auto phi = [&](int i, int k) {
            double sum = 0;
            for (int n = 2; n < 40; ++n) sum += x[j][n - i] * x[j][n - k];
            return sum;
        };
        const double d = phi(2, 2) * phi(1, 1) - phi(1, 2) * phi(1, 2);
        a1[j] = d != 0 ? (phi(0, 1) * phi(1, 2) - phi(0, 2) * phi(1, 1)) / d : 0;
        a0[j] = phi(1, 1) != 0 ? -(phi(0, 1) + a1[j] * phi(1, 2)) / phi(1, 1) : 0;
        if (a0[j] * a0[j] >= 16 || a1[j] * a1[j] >= 16) a0[j] = a1[j] = 0;
        reflection[j] = phi(1, 1) != 0 ? std::clamp(-phi(0, 1) / phi(1, 1), -1.0, 1.0) : 0;
        if (j < 3) continue;  // j - 2 must be a band that was estimated
        const double r = reflection[j], r1 = reflection[j - 1], r2 = reflection[j - 2];
        if (j % 2 == 0 && r < 0) {
            if (r1 < 0) {
                deg[j] = 1;
                if (r2 > 0) deg[j - 1] = 1 - r1 * r1;
            } else if (r2 > 0) {
                deg[j] = 1 - r1 * r1;
            }
        }
        if (j % 2 == 1 && r > 0) {
            if (r1 > 0) {
                deg[j] = 1;
                if (r2 < 0) deg[j - 1] = 1 - r1 * r1;
            } else if (r2 < 0) {
                deg[j] = 1 - r1 * r1;
            }
        }
    }
    int flagged = 0;
    for (int j = 4; j < 12; ++j) flagged += deg[j] > 0 ? 1 : 0;
    ASSERT_GE(flagged, 2);  // the fixture reaches the aliasing rules
    for (int k = 0; k < 2; ++k) {
        const SbrPatchRecord& p = patch.patches[k];
        for (int j = p.sourceStart; j < p.sourceEnd; ++j) {
            const int m = j + p.shift;
            const double b = bw[m < 18 ? 0 : 1];
            deg[m] = m == p.targetStart ? 0 : deg[j];
            for (int l = 0; l < 32; ++l) {
                const double expected = x[j][l + 2] + b * a0[j] * x[j][l + 1] + b * b * a1[j] * x[j][l];
                ASSERT_NEAR(re[l][m], expected, 1e-4) << "row " << l << " band " << m;
            }
            EXPECT_EQ(re[32][m], 1.0f);  // past the generated rows
        }
    }
    for (int m = 26; m < 64; ++m) EXPECT_EQ(re[10][m], 0.0f) << m;  // above the last patch
    for (int m = 0; m < 64; ++m)
        if (m >= 3) EXPECT_NEAR(degree[m], deg[m], 1e-5) << "band " << m;
    EXPECT_EQ(degree[12], 0.0f);
    EXPECT_EQ(degree[20], 0.0f);
    EXPECT_EQ(im[5][14], 3.0f);
    EXPECT_EQ(gen.prevRe[1][7], re[31][7]);
}

#include "codecs/aac/SbrEnvelope.h"

namespace {

// One FIXFIX-like envelope over slots 0..16 with the given resolution and direction.
SbrChannel envelopeFrame(std::vector<float> values, int ampRes, int freqRes, int dfEnv) {
    SbrChannel ch;
    ch.frame.numEnv = 1;
    ch.frame.tE[0] = 0;
    ch.frame.tE[1] = 16;
    ch.frame.freqRes[0] = static_cast<uint8_t>(freqRes);
    ch.frame.numNoise = 1;
    ch.frame.tQ[1] = 16;
    ch.bs_df_env[0] = static_cast<uint8_t>(dfEnv);
    ch.bs_df_noise[0] = 1;
    ch.ampRes = ampRes;
    ch.numEnvValues = static_cast<int>(values.size());
    for (size_t i = 0; i < values.size(); ++i) ch.envelope[i] = values[i];
    return ch;
}

float energy(float e, int ampRes) { return std::exp2((ampRes ? 1.0f : 0.5f) * e + 4.0f); }

}  // namespace

TEST(SbrEnvelopeDecoding, DeltasInFrequencyAndTimeAcrossResolutions) {
    HandTables t;  // 4 high bands, 2 low
    SbrChannelHistory h;
    resetSbrChannelHistory(h, 16);
    SbrChannel a = envelopeFrame({10, 2, -1, 3}, 1, 1, 0);
    decodeSbrEnvelope(t.header, a, h, nullptr);
    const float first[4] = {10, 12, 11, 14};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.envelope[i], energy(first[i], 1)) << i;
    // Low resolution in time: each low band refers to its first high band and fills both.
    SbrChannel b = envelopeFrame({1, -2}, 1, 0, 1);
    decodeSbrEnvelope(t.header, b, h, nullptr);
    EXPECT_EQ(b.envelope[0], energy(11, 1));
    EXPECT_EQ(b.envelope[1], energy(9, 1));
    const float prev[4] = {11, 11, 9, 9};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h.prevEnvelope[i], prev[i]) << i;
    // Odd high band count: the first low band covers one high band.
    t.tables.nHigh = 3;
    SbrChannel c = envelopeFrame({4, 1}, 0, 0, 0);
    decodeSbrEnvelope(t.header, c, h, nullptr);
    EXPECT_EQ(h.prevEnvelope[0], 4);
    EXPECT_EQ(h.prevEnvelope[1], 5);
    EXPECT_EQ(h.prevEnvelope[2], 5);
    EXPECT_FLOAT_EQ(c.envelope[1], energy(5, 0));  // odd value at 1.5 dB
    EXPECT_EQ(t.header.frameError, 0);
}

TEST(SbrEnvelopeDecoding, OutOfRangeValuesAndBrokenBordersAreConcealedOrBridged) {
    HandTables t;
    SbrChannelHistory h;
    resetSbrChannelHistory(h, 16);
    SbrChannel ok = envelopeFrame({70, 0, 0, 0}, 0, 1, 0);
    decodeSbrEnvelope(t.header, ok, h, nullptr);
    EXPECT_EQ(t.header.frameError, 0);
    EXPECT_EQ(h.prevEnvelope[0], 70);
    SbrChannel bad = envelopeFrame({71, 0, 0, 0}, 0, 1, 0);
    decodeSbrEnvelope(t.header, bad, h, nullptr);
    EXPECT_EQ(t.header.frameError, 1);
    // Concealed: the restored history steps down by 3 dB (2 at 1.5 dB resolution).
    EXPECT_EQ(h.prevEnvelope[0], 68);
    EXPECT_EQ(h.prevEnvelope[3], 68);  // the zero deltas carried 70 up the bands
    EXPECT_EQ(bad.envelope[0], energy(68, 0));

    // Consecutive concealment at 3 dB resolution: down a step a frame, then between 0 and 1.
    SbrChannelHistory g;
    resetSbrChannelHistory(g, 16);
    g.prevAmpRes = 1;
    const float start[4] = {2, 1, 0, 3};
    std::memcpy(g.prevEnvelope, start, sizeof start);
    const float expected[3][4] = {{1, 0, 1, 2}, {0, 1, 0, 1}, {1, 0, 1, 0}};
    for (const auto& row : expected) {
        t.header.frameError = 1;
        SbrChannel ch;
        decodeSbrEnvelope(t.header, ch, g, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g.prevEnvelope[i], row[i]) << i;
    }

    // The previous frame ended at slot 18: a frame from slot 0 does not continue it.
    t.header.frameError = 0;
    t.header.prevFrameError = 0;
    SbrChannelHistory b;
    resetSbrChannelHistory(b, 16);
    b.prevEndBorder = 18;
    SbrChannel timeCoded = envelopeFrame({1, 1, 1, 1}, 1, 1, 1);
    decodeSbrEnvelope(t.header, timeCoded, b, nullptr);
    EXPECT_EQ(t.header.frameError, 1);  // concealed
    t.header.frameError = 0;
    resetSbrChannelHistory(b, 16);
    b.prevEndBorder = 18;
    SbrChannel freqCoded = envelopeFrame({10, 0, 0, 0}, 1, 1, 0);
    decodeSbrEnvelope(t.header, freqCoded, b, nullptr);
    EXPECT_EQ(t.header.frameError, 0);
    EXPECT_EQ(t.header.prevFrameError, 1);  // bridged
    EXPECT_EQ(freqCoded.frame.tE[0], 2);
    const float bridged = 10.0f + std::log2(16.0f / 14.0f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(freqCoded.envelope[i], energy(bridged, 1)) << i;
}

TEST(SbrEnvelopeDecoding, NoiseClampsAndCoupledPairsSplitByBalance) {
    HandTables t;
    t.tables.nQ = 2;
    SbrChannelHistory h;
    resetSbrChannelHistory(h, 16);
    SbrChannel ch;
    ch.frame.numNoise = 1;
    ch.bs_df_noise[0] = 0;
    ch.noise[0] = 40;
    ch.noise[1] = 0;
    decodeSbrNoise(2, ch, h);
    EXPECT_EQ(h.prevNoise[0], 35);
    EXPECT_EQ(ch.noise[0], std::exp2(6.0f - 35.0f));
    ch.noise[0] = -40;  // time-coded: 35 - 40 is clamped to 0
    ch.noise[1] = 1;
    ch.bs_df_noise[0] = 1;
    decodeSbrNoise(2, ch, h);
    EXPECT_EQ(ch.noise[0], 64.0f);
    EXPECT_EQ(ch.noise[1], std::exp2(6.0f - 35.0f));  // 35 + 1, clamped

    // Balance 12 at 3 dB resolution is the centre: both channels get the level energy.
    SbrChannelHistory h0, h1;
    resetSbrChannelHistory(h0, 16);
    resetSbrChannelHistory(h1, 16);
    SbrChannel level = envelopeFrame({20, 0, 0, 0}, 1, 1, 0);
    SbrChannel balance = envelopeFrame({12, 0, 0, -12}, 1, 1, 0);
    level.coupling = 1;
    balance.coupling = 2;
    level.noise[0] = 6, level.noise[1] = 0;
    balance.noise[0] = 12, balance.noise[1] = 0;
    level.bs_df_noise[0] = balance.bs_df_noise[0] = 0;
    decodeSbrEnvelopes(t.header, level, h0, &balance, &h1);
    EXPECT_FLOAT_EQ(level.envelope[0], energy(20, 1));
    EXPECT_FLOAT_EQ(balance.envelope[0], energy(20, 1));
    // Balance 0 (12 steps left of centre): ratio 2^-12.
    const float ratio = std::exp2(-12.0f);
    EXPECT_FLOAT_EQ(balance.envelope[3], 2.0f * energy(20, 1) / (1.0f + ratio));
    EXPECT_FLOAT_EQ(level.envelope[3], 2.0f * energy(20, 1) / (1.0f + ratio) * ratio);
    // Noise: level 6, balance 12: c = 1, b = 1, both 1.
    EXPECT_FLOAT_EQ(level.noise[0], 1.0f);
    EXPECT_FLOAT_EQ(balance.noise[0], 1.0f);
    EXPECT_EQ(h0.prevEndBorder, 16);
    EXPECT_EQ(h1.prevCoupling, 2);
}

namespace {

// `frames` frames of a 1 kHz sine at 22.05 kHz through one single channel element's SBR decoder;
// the RMS of the 2,048-sample outputs after the first two frames, or -1 when a frame gave none.
double sbrOutputRms(SbrDecoder& sbr, const std::vector<uint8_t>& payload, int type, int frames) {
    double sum = 0;
    int count = 0;
    for (int f = 0; f < frames; ++f) {
        float work[2 * SbrDecoder::kOutputLength];
        for (int n = 0; n < 1024; ++n)
            work[n] = 1000.0f * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(f * 1024 + n) / 22050.0f);
        if (sbr.decodeFrame(0, type, payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size()), work,
                            1) != 0)
            return -1;
        if (f < 2) continue;
        for (int n = 0; n < SbrDecoder::kOutputLength; ++n) sum += double(work[n]) * work[n];
        count += SbrDecoder::kOutputLength;
    }
    return std::sqrt(sum / count);
}

}  // namespace

TEST(SbrDecoderFrames, FirstFramesDefaultsAndTheRegeneratedBand) {
    // No payload in the first frame: no output, except for an LFE element.
    SbrDecoder none;
    none.init(22050, 1024);
    float work[2 * SbrDecoder::kOutputLength] = {};
    EXPECT_EQ(none.decodeFrame(0, 13, nullptr, 0, work, 1), 13);
    EXPECT_EQ(none.decodeFrame(3, 13, nullptr, 0, work, 1), 0);
    EXPECT_EQ(none.header().state, 1);

    // A first payload without a header runs on defaults: the rate doubles and the level stays
    // (707 is the sine's RMS), with nothing regenerated.
    SbrDecoder defaults;
    defaults.init(22050, 1024);
    const std::vector<uint8_t> noHeader = payloadOf(singleChannelFrame(false, 5), false);
    EXPECT_NEAR(sbrOutputRms(defaults, noHeader, 13, 6), 707.1, 10.0);
    EXPECT_EQ(defaults.header().state, 1);

    // With a header the envelopes and noise floors rebuild a band above the sine's (about 490 RMS
    // beside its 707).
    SbrDecoder active;
    active.init(22050, 1024);
    const std::vector<uint8_t> withHeader = payloadOf(singleChannelFrame(true, 5), true);
    const double rms = sbrOutputRms(active, withHeader, 14, 6);
    EXPECT_GT(std::sqrt(rms * rms - 707.1 * 707.1), 300.0);
    EXPECT_EQ(active.header().state, 2);

    // A CRC mismatch and a trailing byte keep the active header and still give output.
    std::vector<uint8_t> broken = withHeader;
    broken[5] ^= 0x10;
    EXPECT_EQ(active.decodeFrame(0, 14, broken.data(), static_cast<int>(broken.size()), work, 1), 0);
    std::vector<uint8_t> trailing = payloadOf(singleChannelFrame(false, 5), false);
    trailing.push_back(0);
    EXPECT_EQ(active.decodeFrame(0, 13, trailing.data(), static_cast<int>(trailing.size()), work, 1), 0);
    EXPECT_EQ(active.header().state, 2);
    EXPECT_EQ(active.header().frameError, 1);
}

TEST(SbrHfAdjuster, AliasingReductionEvensOutFlaggedRunsAndKeepsTheirEnergy) {
    // Six bands above kx = 10; the run test looks at the upper neighbour's degree.
    const float energy[6] = {1, 2, 3, 4, 5, 6};
    const float gains[6] = {4, 1, 2, 8, 1, 3};
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> degree;  // (QMF band, degree)
        int sineAt;                                 // relative band with a sinusoid, or -1
        float expected[6];
    };
    const Case cases[] = {
        {"nothing flagged", {}, -1, {4, 1, 2, 8, 1, 3}},
        // Bands 0..3 (up to the first whose neighbour is clear) share 44 / 10.
        {"a fully aliased run", {{11, 1.0f}, {12, 1.0f}, {13, 1.0f}}, -1, {4.4f, 4.4f, 4.4f, 4.4f, 1, 3}},
        // A sinusoid ends the run before its band.
        {"a run cut by a sinusoid", {{11, 1.0f}, {12, 1.0f}, {13, 1.0f}}, 2, {2, 2, 2, 8, 1, 3}},
        // Half-way towards the common gain 12 / 6 = 2, which keeps the run's energy as it is.
        {"a half aliased run", {{11, 0.5f}, {12, 0.5f}}, -1, {3, 1.5f, 2, 8, 1, 3}},
        // A run reaching the top band ends there: bands 3..5 share 55 / 15.
        {"a run at the top", {{14, 1.0f}, {15, 1.0f}}, -1, {4, 1, 2, 55.0f / 15, 55.0f / 15, 55.0f / 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float gain[6], degree[64] = {};
        uint8_t sine[6] = {};
        std::copy(gains, gains + 6, gain);
        for (const auto& [band, value] : c.degree) degree[band] = value;
        if (c.sineAt >= 0) sine[c.sineAt] = 1;
        reduceSbrAliasing(gain, energy, sine, degree, 10, 6);
        double before = 0, after = 0;
        for (int m = 0; m < 6; ++m) {
            EXPECT_NEAR(gain[m], c.expected[m], 1e-5f) << m;
            before += energy[m] * gains[m];
            after += energy[m] * gain[m];
        }
        EXPECT_NEAR(after, before, 1e-4);
    }
}

TEST(SbrLimiterTable, OneBandWithoutLimiterBandsElseBandAndPatchBorders) {
    SbrDecoder sbr;
    sbr.init(22050, 1024);
    const std::vector<uint8_t> p = payloadOf(singleChannelFrame(true, 5), true);
    ASSERT_EQ(sbr.readPayload(0, 14, p.data(), static_cast<int>(p.size())), 1);
    const SbrFrequencyTables& t = sbr.tables();
    SbrLimiterTable table;
    ASSERT_EQ(SbrLimiterBands(table, t, sbr.patch(), 0), 0);
    EXPECT_EQ(table.numBands, 1);
    EXPECT_EQ(table.borders[0], t.kx);
    EXPECT_EQ(table.borders[1], t.upperBand);
    for (int bands = 1; bands <= 3; ++bands) {
        ASSERT_EQ(SbrLimiterBands(table, t, sbr.patch(), bands), 0) << bands;
        EXPECT_GE(table.numBands, 1);
        EXPECT_LE(table.numBands, 12);
        EXPECT_EQ(table.borders[0], t.kx);
        EXPECT_EQ(table.borders[table.numBands], t.upperBand);
        for (int i = 0; i < table.numBands; ++i) EXPECT_LT(table.borders[i], table.borders[i + 1]);
        // The patch borders inside the range survive.
        int border = t.kx;
        for (int i = 0; i + 1 < sbr.patch().numPatches; ++i) {
            border += sbr.patch().patches[i].numBands;
            EXPECT_NE(std::find(table.borders, table.borders + table.numBands + 1, border),
                      table.borders + table.numBands + 1)
                << "patch border " << border << " with " << bands;
        }
    }
    // More bands per octave give at least as many limiter bands.
    SbrLimiterTable coarse, fine;
    SbrLimiterBands(coarse, t, sbr.patch(), 1);
    SbrLimiterBands(fine, t, sbr.patch(), 3);
    EXPECT_LE(coarse.numBands, fine.numBands);
    // A table with no low bands is refused and the previous one kept.
    SbrFrequencyTables empty;
    EXPECT_EQ(SbrLimiterBands(fine, empty, sbr.patch(), 2), -1);
    EXPECT_GE(fine.numBands, 1);
}

#include "codecs/aac/PsDecoder.h"

namespace {

// One ps_data block with a header: iid and icc modes, FIX borders with one envelope, the given
// deltas (frequency or time coded), and an extension of `extBytes` bytes when not negative.
AacBitWriter psBlock(int iidMode, int iccMode, bool iidTime, const std::vector<int>& iid, const std::vector<int>& icc,
                     int extBytes = -1) {
    AacBitWriter w;
    w.put(1, 1);
    w.put(1, 1);
    w.put(static_cast<uint32_t>(iidMode), 3);
    w.put(1, 1);
    w.put(static_cast<uint32_t>(iccMode), 3);
    w.put(extBytes >= 0 ? 1 : 0, 1);
    w.put(0, 1);
    w.put(1, 2);  // one envelope
    const bool fine = iidMode >= 3;
    w.put(iidTime ? 1 : 0, 1);
    for (int d : iid) putDelta(w, fine ? (iidTime ? kPsIidDtFine : kPsIidDfFine) : (iidTime ? kPsIidDt : kPsIidDf), d);
    w.put(0, 1);
    for (int d : icc) putDelta(w, kPsIccDf, d);
    if (extBytes >= 0) {
        if (extBytes >= 15) {
            w.put(15, 4);
            w.put(static_cast<uint32_t>(extBytes - 15), 8);
        } else {
            w.put(static_cast<uint32_t>(extBytes), 4);
        }
        for (int i = 0; i < extBytes; ++i) w.put(0xA5, 8);
    }
    return w;
}

int parseBlock(PsDecoder& ps, const AacBitWriter& w) {
    SbrBitReader reader;
    reader.init(w.bytes().data(), w.bitCount());
    ps.beginFrame();
    return ps.parse(reader, w.bitCount());
}

}  // namespace

TEST(PsParse, ModesExtensionsAndReservedResolutions) {
    PsDecoder ps;
    ps.initPsState();
    // iid mode 4: fine steps on 20 bands; the values accumulate across bands.
    std::vector<int> iid(20, 0), icc(20, 0);
    iid[0] = -9;
    iid[5] = 3;
    icc[0] = 7;
    icc[1] = -2;
    AacBitWriter fine = psBlock(4, 1, false, iid, icc);
    EXPECT_EQ(parseBlock(ps, fine), fine.bitCount());
    EXPECT_TRUE(ps.frameActive());
    EXPECT_EQ(ps.iidParameters(0)[4], -9);
    EXPECT_EQ(ps.iidParameters(0)[5], -6);
    EXPECT_EQ(ps.iidParameters(0)[19], -6);
    EXPECT_EQ(ps.iccParameters(0)[0], 7);
    EXPECT_EQ(ps.iccParameters(0)[1], 5);

    // An extension of 15 or more bytes carries an 8-bit addition; it is skipped whole.
    for (int bytes : {3, 15, 40}) {
        AacBitWriter ext = psBlock(1, 1, false, std::vector<int>(20, 0), std::vector<int>(20, 0), bytes);
        EXPECT_EQ(parseBlock(ps, ext), ext.bitCount()) << bytes;
        EXPECT_TRUE(ps.frameActive());
    }

    // iid mode 6 is reserved: the block is skipped by the bits given and the frame stays mono.
    AacBitWriter reserved = psBlock(6, 1, false, {}, std::vector<int>(20, 0));
    EXPECT_EQ(parseBlock(ps, reserved), reserved.bitCount());
    EXPECT_FALSE(ps.frameActive());
    EXPECT_TRUE(ps.seen());
}

TEST(PsParse, TenAndThirtyFourBandDataOnTwentyBands) {
    PsDecoder ps;
    ps.initPsState();
    // 10 bands spread to pairs of bands; a later time delta at 20 bands reads the spread values.
    std::vector<int> ten(10, 1);
    ten[0] = -3;
    parseBlock(ps, psBlock(0, 0, false, ten, std::vector<int>(10, 0)));
    const int8_t* p = ps.iidParameters(0);
    EXPECT_EQ(p[0], -3);
    EXPECT_EQ(p[1], -3);
    EXPECT_EQ(p[2], -2);
    EXPECT_EQ(p[19], 6);
    std::vector<int> delta(20, 0);
    delta[3] = 1;
    parseBlock(ps, psBlock(1, 1, true, delta, std::vector<int>(20, 0)));
    p = ps.iidParameters(0);
    EXPECT_EQ(p[1], -3);
    EXPECT_EQ(p[2], -2);
    EXPECT_EQ(p[3], -1);
    EXPECT_EQ(p[19], 6);
    // And a 10-band time delta after that reads every second of the 20 values.
    parseBlock(ps, psBlock(0, 0, true, std::vector<int>(10, 0), std::vector<int>(10, 0)));
    p = ps.iidParameters(0);
    EXPECT_EQ(p[2], -2);
    EXPECT_EQ(p[3], -2);

    // 34 bands are averaged onto 20: (2a + b) / 3 for the first, a lone band for the seventh.
    std::vector<int> rising(34, 0);
    rising[1] = 3;   // value 3 from band 1 on
    rising[10] = 1;  // 4 from band 10 on
    parseBlock(ps, psBlock(2, 2, false, rising, std::vector<int>(34, 0)));
    p = ps.iidParameters(0);
    EXPECT_EQ(p[0], (2 * 0 + 3) / 3);
    EXPECT_EQ(p[1], 3);
    EXPECT_EQ(p[5], 3);
    EXPECT_EQ(p[6], 4);
    EXPECT_EQ(p[19], 4);
    // Values are clamped to the coarse range.
    parseBlock(ps, psBlock(1, 1, false, std::vector<int>(20, 2), std::vector<int>(20, 1)));
    EXPECT_EQ(ps.iidParameters(0)[19], 7);
    EXPECT_EQ(ps.iccParameters(0)[19], 7);
}

// The stereo pass of the synthesis replaces each slot's rows with the right channel's once the
// stereo stage has read them: over frames whose rows shift as the decoder's do, its two passes
// give exactly what the stage over the whole frame and two plain syntheses give.
TEST(PsSynthesis, TheInPlacePassEqualsTheWholeFrameStage) {
    PsDecoder wholeFrame, inPlace;
    wholeFrame.initPsState();
    inPlace.initPsState();
    QmfBank banks[2][2];
    for (auto& pair : banks)
        for (QmfBank& bank : pair) initQmfSynthesisBank(bank, 32, 64, false);
    static float rows[2][38][64], rowsIm[2][38][64];
    static float leftRe[32][64], leftIm[32][64], rightRe[32][64], rightIm[32][64];
    std::vector<float> expected(2 * 2048), got(2 * 2048);
    uint32_t noise = 12345;
    auto next = [&noise] {
        noise = noise * 1103515245u + 12345u;
        return static_cast<float>(static_cast<int32_t>(noise >> 8) % 2000) / 10.0f;
    };
    for (int frame = 0; frame < 3; ++frame) {
        for (auto* r : {rows, rowsIm}) {
            std::memmove(r[0][0], r[0][32], 6 * sizeof r[0][0]);
            for (int n = 6; n < 38; ++n)
                for (int k = 0; k < 64; ++k) r[0][n][k] = next();
            std::memcpy(r[1], r[0], sizeof r[0]);
        }
        wholeFrame.process(rows[0], rowsIm[0], leftRe, leftIm, rightRe, rightIm);
        qmfSynthesis(leftRe, leftIm, expected.data(), banks[0][0]);
        qmfSynthesis(rightRe, rightIm, expected.data() + 2048, banks[0][1]);
        qmfSynthesis(rows[1], rowsIm[1], got.data(), banks[1][0], false, &inPlace, true);
        qmfSynthesis(rows[1], rowsIm[1], got.data() + 2048, banks[1][1]);
        ASSERT_EQ(got, expected) << "frame " << frame;
        // The rows the next frame keeps are the stage's input, untouched.
        EXPECT_EQ(0, std::memcmp(rows[1][32], rows[0][32], 6 * sizeof rows[0][0]));
    }
}

// A fresh stage starts from the mono signal on both sides: with parameters that ask for exactly
// that (no intensity difference, full coherence), the first frame's QMF bands come out unchanged
// from its first slot on, instead of fading in from silence.
TEST(PsSynthesis, TheFirstFrameStartsFromTheMonoSignal) {
    PsDecoder ps;
    ps.initPsState();
    parseBlock(ps, psBlock(1, 1, false, std::vector<int>(20, 0), std::vector<int>(20, 0)));
    ASSERT_TRUE(ps.frameActive());
    static float rows[38][64], rowsIm[38][64];
    static float leftRe[32][64], leftIm[32][64], rightRe[32][64], rightIm[32][64];
    for (int n = 0; n < 38; ++n)
        for (int k = 0; k < 64; ++k) {
            rows[n][k] = static_cast<float>((n * 7 + k * 13) % 29) - 14.0f;
            rowsIm[n][k] = static_cast<float>((n * 11 + k * 5) % 23) - 11.0f;
        }
    ps.process(rows, rowsIm, leftRe, leftIm, rightRe, rightIm);
    for (int n : {0, 1, 16, 31})
        for (int k : {3, 10, 40, 63}) {
            EXPECT_FLOAT_EQ(leftRe[n][k], rows[n][k]) << "slot " << n << " band " << k;
            EXPECT_FLOAT_EQ(rightRe[n][k], rows[n][k]) << "slot " << n << " band " << k;
            EXPECT_FLOAT_EQ(leftIm[n][k], rowsIm[n][k]) << "slot " << n << " band " << k;
            EXPECT_FLOAT_EQ(rightIm[n][k], rowsIm[n][k]) << "slot " << n << " band " << k;
        }
}
