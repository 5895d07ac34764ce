#include <gtest/gtest.h>

#include <functional>

#include "CueHelpers.h"
#include "SectionWriter.h"

using namespace scte35;

namespace {

constexpr uint64_t kMaxPts = (uint64_t(1) << 33) - 1;

std::string section(uint8_t type, const std::function<void(BitWriter&)>& command,
                    const std::function<void(BitWriter&)>& descriptors = {},
                    const std::function<void(SectionParts&)>& tweak = {}) {
    SectionParts p;
    p.commandType = type;
    if (command) command(p.command);
    if (descriptors) descriptors(p.descriptors);
    if (tweak) tweak(p);
    return toBase64(writeSection(p));
}

void segmentation(BitWriter& w, uint32_t id, uint8_t type, const std::vector<uint8_t>& upid, uint64_t duration) {
    BitWriter body;
    body.put(32, 0x43554549);
    body.put(32, id);
    body.put(1, 0);
    body.put(7, 0x7F);
    body.put(1, 1);  // program
    body.put(1, 1);  // duration
    body.put(1, 0);  // delivery restricted
    body.put(1, 1);
    body.put(1, 0);
    body.put(1, 1);
    body.put(2, 3);
    body.put(40, duration);
    body.put(8, upid.empty() ? 0 : 8);
    body.put(8, upid.size());
    body.bytes(upid);
    body.put(8, type);
    body.put(8, 1);
    body.put(8, 2);
    w.put(8, 2);
    w.put(8, body.size());
    w.append(body);
}

void avail(BitWriter& w, uint32_t provider) {
    w.put(8, 0);
    w.put(8, 8);
    w.put(32, 0x43554549);
    w.put(32, provider);
}

}  // namespace

TEST(SCTE35Object, ShortTextStoresACueWithNothingRead) {
    int32_t result = -1;
    SdkRef<SCTE35Object> cue = decodeCue("/DAWAAAAAAAAAP/w", &result);  // 12 bytes
    EXPECT_EQ(result, kSDKSuccess);
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->getSectionFields(), nullptr);
    EXPECT_EQ(cue->getFieldTable("time_signal"), nullptr);
    EXPECT_EQ(cue->getTableList("splice_descriptors"), nullptr);
    EXPECT_EQ(cue->getByteList("alignment_stuffing"), nullptr);
}

TEST(SCTE35Object, TimeSignalKeepsA33BitPts) {
    for (uint64_t pts : {uint64_t(0), uint64_t(1) << 32, kMaxPts}) {
        SdkRef<SCTE35Object> cue = decodeCue(section(6, [&](BitWriter& w) { spliceTime(w, true, pts); }));
        ASSERT_TRUE(cue);
        SdkRef<F> t = held(cue->getFieldTable("time_signal"));
        ASSERT_TRUE(t);
        EXPECT_EQ(field(t.get(), "time_specified_flag"), 1);
        EXPECT_EQ(field(t.get(), "reserved"), 0x3F);
        EXPECT_EQ(field(t.get(), "pts_time"), int64_t(pts));
        SdkRef<F> s = held(cue->getSectionFields());
        EXPECT_EQ(field(s.get(), "splice_command_type"), 6);
        EXPECT_EQ(field(s.get(), "table_id"), 0xFC);
        EXPECT_TRUE(field(s.get(), "CRC_32").has_value());
    }
}

TEST(SCTE35Object, SpliceInsertVariants) {
    struct Case {
        const char* name;
        bool cancel, program, duration, immediate;
        size_t fields;  // entries of the splice_insert table
        bool spliceTime;
    };
    const Case cases[] = {
        {"cancel", true, true, true, false, 3, false},
        {"immediate", false, true, false, true, 11, false},
        {"timed with duration", false, true, true, false, 11, true},
    };
    for (const Case& c : cases) {
        SdkRef<SCTE35Object> cue = decodeCue(section(5, [&](BitWriter& w) {
            w.put(32, 77);
            w.put(1, c.cancel);
            w.put(7, 0x7F);
            if (c.cancel) return;
            w.put(1, 1);
            w.put(1, c.program);
            w.put(1, c.duration);
            w.put(1, c.immediate);
            w.put(4, 0xF);
            if (c.program && !c.immediate) spliceTime(w, true, 900000);
            if (c.duration) breakDuration(w, true, 2700000);
            w.put(16, 5);
            w.put(8, 1);
            w.put(8, 2);
        }));
        ASSERT_TRUE(cue) << c.name;
        SdkRef<F> t = held(cue->getFieldTable("splice_insert"));
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(t->count(), c.fields) << c.name;
        EXPECT_EQ(field(t.get(), "splice_event_id"), 77) << c.name;
        SdkRef<F> st = held(cue->getFieldTable("splice_time"));
        EXPECT_EQ(bool(st), c.spliceTime) << c.name;
        SdkRef<M> map = held(cue->getTableMap("splice_insert"));
        ASSERT_TRUE(map) << c.name;
        if (c.spliceTime) {
            EXPECT_EQ(field(st.get(), "pts_time"), 900000);
            ASSERT_NE(map->find("splice_time"), nullptr);
            SdkFieldTable* const* bd = map->find("break_duration");
            ASSERT_NE(bd, nullptr);
            EXPECT_EQ(field(*bd, "duration"), 2700000);
            EXPECT_EQ(field(*bd, "auto_return"), 1);
            EXPECT_EQ(field(t.get(), "avails_expected"), 2);
        } else {
            EXPECT_EQ(map->count(), 0u) << c.name;
        }
        // The section's CRC still lines up after the command.
        SdkRef<F> s = held(cue->getSectionFields());
        EXPECT_TRUE(field(s.get(), "CRC_32").has_value()) << c.name;
    }
}

TEST(SCTE35Object, SpliceInsertComponents) {
    SdkRef<SCTE35Object> cue = decodeCue(section(5, [](BitWriter& w) {
        w.put(32, 1);
        w.put(1, 0);
        w.put(7, 0x7F);
        w.put(1, 0);
        w.put(1, 0);  // per component
        w.put(1, 0);
        w.put(1, 0);
        w.put(4, 0xF);
        w.put(8, 2);
        w.put(8, 0x21);
        spliceTime(w, true, 1000);
        w.put(8, 0x22);
        spliceTime(w, false, 0);
        w.put(16, 0);
        w.put(8, 0);
        w.put(8, 0);
    }));
    ASSERT_TRUE(cue);
    SdkRef<LM> lm = held(cue->getListMap("splice_insert"));
    SdkRef<MLM> mlm = held(cue->getTableMapListMap("splice_insert"));
    ASSERT_TRUE(lm && mlm);
    L* const* tags = lm->find("components");
    ML* const* times = mlm->find("components");
    ASSERT_TRUE(tags && times);
    ASSERT_EQ((*tags)->count(), 2u);
    EXPECT_EQ(field((**tags)[1], "component_tag"), 0x22);
    SdkFieldTable* const* first = (**times)[0]->find("splice_time");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(field(*first, "pts_time"), 1000);
    SdkFieldTable* const* second = (**times)[1]->find("splice_time");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(field(*second, "time_specified_flag"), 0);
}

TEST(SCTE35Object, ScheduleOfThreeSplicesInOrderInAllMaps) {
    SdkRef<SCTE35Object> cue = decodeCue(section(4, [](BitWriter& w) {
        w.put(8, 3);
        for (uint32_t i = 0; i < 3; ++i) {
            w.put(32, 100 + i);
            w.put(1, 0);
            w.put(7, 0x7F);
            w.put(1, 1);
            const bool program = i != 1;
            w.put(1, program);
            w.put(1, i == 2);
            w.put(5, 0x1F);
            if (program) {
                w.put(32, 5000 + i);
            } else {
                w.put(8, 1);
                w.put(8, 9);
                w.put(32, 6000);
            }
            if (i == 2) breakDuration(w, false, 123);
            w.put(16, i);
            w.put(8, 0);
            w.put(8, 0);
        }
    }));
    ASSERT_TRUE(cue);
    SdkRef<F> count = held(cue->getFieldTable("splice_count"));
    EXPECT_EQ(field(count.get(), "splice_count"), 3);
    SdkRef<LM> lm = held(cue->getListMap("splice_schedule"));
    SdkRef<LMLM> lmlm = held(cue->getListMapListMap("splice_schedule"));
    SdkRef<MLM> mlm = held(cue->getTableMapListMap("splice_schedule"));
    ASSERT_TRUE(lm && lmlm && mlm);
    L* splices = *lm->find("splices");
    LML* components = *lmlm->find("splices");
    ML* durations = *mlm->find("splices");
    ASSERT_EQ(splices->count(), 3u);
    ASSERT_EQ(components->count(), 3u);
    ASSERT_EQ(durations->count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(field((*splices)[i], "splice_event_id"), 100 + i);
        EXPECT_EQ(field((*splices)[i], "unique_program_id"), i);
    }
    EXPECT_EQ(field((*splices)[0], "utc_splice_time"), 5000);
    L* const* one = (*components)[1]->find("components");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(field((**one)[0], "utc_splice_time"), 6000);
    EXPECT_EQ((*components)[0]->count(), 0u);
    EXPECT_EQ((*durations)[1]->count(), 0u);
    ASSERT_NE((*durations)[2]->find("break_duration"), nullptr);
    EXPECT_EQ(field(*(*durations)[2]->find("break_duration"), "duration"), 123);
}

TEST(SCTE35Object, DescriptorsStuffingAndCRC) {
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> descriptors;
        std::function<void(SectionParts&)> tweak;
        uint32_t descriptorCount;
        bool crc;
    };
    const std::vector<uint8_t> upid = {1, 2, 3, 4, 5, 6, 7, 8};
    const Case cases[] = {
        {"avail and segmentation",
         [&](BitWriter& w) {
             avail(w, 309);
             segmentation(w, 0x4800008e, 0x34, upid, 27630000);
         },
         {},
         2,
         true},
        {"tag 3 ends the loop",
         [&](BitWriter& w) {
             avail(w, 1);
             w.put(8, 3);
             w.put(8, 4);
             w.put(32, 0x43554549);
         },
         {},
         1,
         false},
        {"stuffing", [&](BitWriter& w) { avail(w, 1); },
         [](SectionParts& p) {
             p.stuffing = {0xFF, 0xFF, 0xFF};
         },
         1, true},
        {"encrypted", [&](BitWriter& w) { avail(w, 1); },
         [](SectionParts& p) {
             p.encrypted = true;
             p.stuffing = {0xFF};
         },
         1, true},
        {"wrong CRC", [&](BitWriter& w) { avail(w, 1); }, [](SectionParts& p) { p.wrongCRC = true; }, 1, true},
    };
    for (const Case& c : cases) {
        SectionParts parts;
        parts.commandType = 6;
        spliceTime(parts.command, true, 42);
        c.descriptors(parts.descriptors);
        if (c.tweak) c.tweak(parts);
        const std::vector<uint8_t> bytes = writeSection(parts);
        SdkRef<SCTE35Object> cue = decodeCue(toBase64(bytes));
        ASSERT_TRUE(cue) << c.name;
        SdkRef<L> list = held(cue->getTableList("splice_descriptors"));
        ASSERT_TRUE(list) << c.name;
        EXPECT_EQ(list->count(), c.descriptorCount) << c.name;
        EXPECT_EQ(field((*list)[0], "identifier"), 0x43554549) << c.name;
        SdkRef<F> s = held(cue->getSectionFields());
        const uint32_t stored = uint32_t(bytes[bytes.size() - 4]) << 24 | bytes[bytes.size() - 3] << 16 |
                                bytes[bytes.size() - 2] << 8 | bytes[bytes.size() - 1];
        if (c.crc)
            EXPECT_EQ(field(s.get(), "CRC_32"), stored) << c.name;
        else
            EXPECT_FALSE(field(s.get(), "CRC_32").has_value()) << c.name;
        EXPECT_EQ(field(s.get(), "E_CRC_32").has_value(), parts.encrypted) << c.name;
        if (parts.encrypted) EXPECT_EQ(field(s.get(), "E_CRC_32"), 0x12345678);
        SdkRef<B> stuffing = held(cue->getByteList("alignment_stuffing"));
        EXPECT_EQ(stuffing ? stuffing->count() : 0u, parts.stuffing.size()) << c.name;
    }
}

TEST(SCTE35Object, SegmentationDescriptorFields) {
    const std::vector<uint8_t> upid = {0, 0, 0, 0, 0x2c, 0xa0, 0xa1, 0x8a};
    SdkRef<SCTE35Object> cue = decodeCue(section(
        6, [](BitWriter& w) { spliceTime(w, true, 0x072bd0050); },
        [&](BitWriter& w) { segmentation(w, 0x4800008e, 0x34, upid, 0x0001a599b0); }));
    ASSERT_TRUE(cue);
    SdkRef<L> list = held(cue->getTableList("splice_descriptors"));
    ASSERT_TRUE(list);
    const F* d = (*list)[0];
    EXPECT_EQ(field(d, "segmentation_event_id"), 0x4800008e);
    EXPECT_EQ(field(d, "segmentation_duration"), 0x0001a599b0);
    EXPECT_EQ(field(d, "segmentation_type_id"), 0x34);
    EXPECT_EQ(field(d, "segment_num"), 1);
    EXPECT_EQ(field(d, "segments_expected"), 2);
    EXPECT_EQ(field(d, "device_restrictions"), 3);
    EXPECT_FALSE(field(d, "reserved2").has_value());
    SdkRef<B> bytes = held(cue->getByteList("segmentation_upid"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes->data(), bytes->data() + bytes->count()), upid);
}

// Later editions put more bytes into a command or descriptor than the fields read here; the
// stated lengths keep the following descriptors and the CRC in place.
TEST(SCTE35Object, StatedLengthsSkipUnreadBytes) {
    SectionParts p;
    p.commandType = 7;  // bandwidth_reservation: nothing to read
    p.command.put(32, 0xDEADBEEF);
    BitWriter& w = p.descriptors;
    w.put(8, 0);
    w.put(8, 12);  // an avail descriptor with four trailing bytes
    w.put(32, 0x43554549);
    w.put(32, 7);
    w.put(32, 0xFFFFFFFF);
    avail(w, 8);
    const std::vector<uint8_t> bytes = writeSection(p);
    SdkRef<SCTE35Object> cue = decodeCue(toBase64(bytes));
    ASSERT_TRUE(cue);
    SdkRef<L> list = held(cue->getTableList("splice_descriptors"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2u);
    EXPECT_EQ(field((*list)[1], "provider_avail_id"), 8);
    SdkRef<F> s = held(cue->getSectionFields());
    EXPECT_EQ(field(s.get(), "CRC_32"), int64_t(mpegCRC32({bytes.begin(), bytes.end() - 4})));
}

TEST(SCTE35Object, PrivateCommandBytes) {
    SdkRef<SCTE35Object> cue = decodeCue(section(255, [](BitWriter& w) {
        w.put(32, 0x43554549);
        w.bytes({9, 8, 7});
    }));
    ASSERT_TRUE(cue);
    SdkRef<F> t = held(cue->getFieldTable("private_command"));
    EXPECT_EQ(field(t.get(), "identifier"), 0x43554549);
    SdkRef<B> b = held(cue->getByteList("private_byte"));
    ASSERT_TRUE(b);
    EXPECT_EQ(std::vector<uint8_t>(b->data(), b->data() + b->count()), (std::vector<uint8_t>{9, 8, 7}));
}

TEST(SCTE35Object, GettersOfTheWrongKindAnswerNull) {
    SdkRef<SCTE35Object> cue = decodeCue(section(
        5,
        [](BitWriter& w) {
            w.put(32, 1);
            w.put(1, 0);
            w.put(7, 0x7F);
            w.put(8, 0xCF);  // program, immediate
            w.put(32, 0);
        },
        [](BitWriter& w) { avail(w, 1); }));
    ASSERT_TRUE(cue);
    SdkRef<F> present = held(cue->getFieldTable("splice_insert"));
    EXPECT_TRUE(present);
    EXPECT_EQ(cue->getFieldTable("splice_descriptors"), nullptr);
    EXPECT_EQ(cue->getTableList("splice_insert"), nullptr);
    EXPECT_EQ(cue->getByteList("splice_insert"), nullptr);
    EXPECT_EQ(cue->getTableMap("splice_schedule"), nullptr);
    EXPECT_EQ(cue->getListMap("splice_descriptors"), nullptr);
    EXPECT_EQ(cue->getTableMapListMap("time_signal"), nullptr);
    EXPECT_EQ(cue->getListMapListMap("splice_insert"), nullptr);
    EXPECT_EQ(cue->getFieldTable(nullptr), nullptr);
}

TEST(TagDecoder, SecondCueReplacesTheFirstEntry) {
    TagDecoder* decoder = nullptr;
    ASSERT_EQ(createTagDecoder(SCTE35, &decoder), kSDKSuccess);
    Metadata* metadata = nullptr;
    const std::string first = section(6, [](BitWriter& w) { spliceTime(w, true, 1); });
    const std::string second = section(6, [](BitWriter& w) { spliceTime(w, true, 2); });
    ASSERT_EQ(decoder->process(kernel::UTF8String(first.size(), first.data()), &metadata), kSDKSuccess);
    ASSERT_NE(metadata, nullptr);
    const kernel::UTF8String key = kernel::UTF8String::fromCString(kSCTE35ObjectKey);
    KSDKCountedObject* stored = nullptr;
    ASSERT_EQ(metadata->getObject(key, &stored), kSDKSuccess);
    auto* one = static_cast<SCTE35Object*>(stored);
    ASSERT_EQ(decoder->process(kernel::UTF8String(second.size(), second.data()), &metadata), kSDKSuccess);
    EXPECT_EQ(one->refCount(), 1);  // only this test holds the first cue now
    ASSERT_EQ(metadata->getObject(key, &stored), kSDKSuccess);
    auto* two = static_cast<SCTE35Object*>(stored);
    ASSERT_NE(two, one);
    SdkRef<F> t = held(two->getFieldTable("time_signal"));
    EXPECT_EQ(field(t.get(), "pts_time"), 2);
    // A container outlives its cue.
    SdkRef<F> kept = held(one->getFieldTable("time_signal"));
    one->release();
    EXPECT_EQ(field(kept.get(), "pts_time"), 1);
    two->release();
    metadata->release();

    void* out = nullptr;
    EXPECT_EQ(decoder->queryInterface(kIdTagDecoder, &out), kSDKSuccess);
    EXPECT_EQ(out, static_cast<KSDKObject*>(decoder));
    TagDecoder* same = decoder;
    EXPECT_EQ(createTagDecoder(TEXT, &same), kSDKSuccess);
    EXPECT_EQ(same, decoder);
    decoder->release();
    decoder->release();
    TagDecoder* none = nullptr;
    EXPECT_EQ(createTagDecoder(UNKNOWN, &none), kSDKDataNotAvailable);
    EXPECT_EQ(none, nullptr);
}

// The standard's time_signal sample of a placement opportunity start.
TEST(SCTE35Object, PlacementOpportunityStartSample) {
    SdkRef<SCTE35Object> cue =
        decodeCue("/DA0AAAAAAAA///wBQb+cr0AUAAeAhxDVUVJSAAAjn/PAAGlmbAICAAAAAAsoKGKNAIAmsnRfg==");
    ASSERT_TRUE(cue);
    SdkRef<F> t = held(cue->getFieldTable("time_signal"));
    EXPECT_EQ(field(t.get(), "pts_time"), 0x072bd0050);
    SdkRef<L> list = held(cue->getTableList("splice_descriptors"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 1u);
    const F* d = (*list)[0];
    EXPECT_EQ(field(d, "segmentation_event_id"), 0x4800008e);
    EXPECT_EQ(field(d, "segmentation_duration"), 0x0001a599b0);
    EXPECT_EQ(field(d, "segmentation_upid_type"), 8);
    EXPECT_EQ(field(d, "segmentation_upid_length"), 8);
    EXPECT_EQ(field(d, "segmentation_type_id"), 0x34);
    EXPECT_EQ(field(d, "segment_num"), 2);
    EXPECT_EQ(field(d, "segments_expected"), 0);
    SdkRef<F> s = held(cue->getSectionFields());
    EXPECT_EQ(field(s.get(), "CRC_32"), 0x9ac9d17e);
}
