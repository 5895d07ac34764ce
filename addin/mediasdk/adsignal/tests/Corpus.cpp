#include "Corpus.h"

#include "SectionWriter.h"

namespace {

constexpr uint32_t kCUEI = 0x43554549;

void descriptor(BitWriter& w, uint8_t tag, const BitWriter& body) {
    w.put(8, tag);
    w.put(8, body.size() + 4);
    w.put(32, kCUEI);
    w.append(body);
}

void availDescriptor(BitWriter& w, uint32_t provider) {
    BitWriter b;
    b.put(32, provider);
    descriptor(w, 0, b);
}

void dtmfDescriptor(BitWriter& w, const std::string& chars) {
    BitWriter b;
    b.put(8, 50);
    b.put(3, chars.size());
    b.put(5, 0x1F);
    for (char c : chars) b.put(8, uint8_t(c));
    descriptor(w, 1, b);
}

// With the later edition's sub_segment_num and sub_segments_expected when subSegments is set.
void segmentationDescriptor(BitWriter& w, uint32_t id, bool cancel, bool program, bool withDuration, bool restricted,
                            uint8_t typeId, const std::vector<uint8_t>& upid, bool subSegments) {
    BitWriter b;
    b.put(32, id);
    b.put(1, cancel);
    b.put(7, 0x7F);
    if (!cancel) {
        b.put(1, program);
        b.put(1, withDuration);
        b.put(1, restricted ? 0 : 1);
        if (restricted) {
            b.put(1, 1);
            b.put(1, 0);
            b.put(1, 1);
            b.put(2, 2);
        } else {
            b.put(5, 0x1F);
        }
        if (!program) {
            b.put(8, 2);
            for (uint8_t tag : {0x30, 0x31}) {
                b.put(8, tag);
                b.put(7, 0x7F);
                b.put(33, 1000u * tag);
            }
        }
        if (withDuration) b.put(40, 0x0001a599b0ULL);
        b.put(8, upid.empty() ? 0 : 0x0C);
        b.put(8, upid.size());
        b.bytes(upid);
        b.put(8, typeId);
        b.put(8, 1);
        b.put(8, 3);
        if (subSegments) {
            b.put(8, 2);
            b.put(8, 4);
        }
    }
    descriptor(w, 2, b);
}

void spliceInsert(BitWriter& w, uint32_t id, bool program, bool duration, bool immediate, int components) {
    w.put(32, id);
    w.put(1, 0);
    w.put(7, 0x7F);
    w.put(1, 1);
    w.put(1, program);
    w.put(1, duration);
    w.put(1, immediate);
    w.put(4, 0xF);
    if (program && !immediate) spliceTime(w, true, 0x1C0000000ULL + id);
    if (!program) {
        w.put(8, components);
        for (int i = 0; i < components; ++i) {
            w.put(8, 0x40 + i);
            if (!immediate) spliceTime(w, i % 2 == 0, 90000u * (i + 1));
        }
    }
    if (duration) breakDuration(w, true, 0x100000000ULL + 2700000);
    w.put(16, 0x1234);
    w.put(8, 1);
    w.put(8, 4);
}

void spliceSchedule(BitWriter& w, int count) {
    w.put(8, count);
    for (int i = 0; i < count; ++i) {
        w.put(32, 0x5000 + i);
        const bool cancel = i == 3;
        w.put(1, cancel);
        w.put(7, 0x7F);
        if (cancel) continue;
        const bool program = i != 1;
        w.put(1, 1);
        w.put(1, program);
        w.put(1, i == 2);
        w.put(5, 0x1F);
        if (program) {
            w.put(32, 1700000000u + i);
        } else {
            w.put(8, 2);
            for (int k = 0; k < 2; ++k) {
                w.put(8, 0x20 + k);
                w.put(32, 1700000100u + k);
            }
        }
        if (i == 2) breakDuration(w, false, 5400000);
        w.put(16, 0x0100 + i);
        w.put(8, i);
        w.put(8, count);
    }
}

std::string cue(const SectionParts& parts, size_t trailing = 0) {
    std::vector<uint8_t> bytes = writeSection(parts);
    bytes.insert(bytes.end(), trailing, 0xFF);
    return toBase64(bytes);
}

SectionParts command(uint8_t type) {
    SectionParts p;
    p.commandType = type;
    p.ptsAdjustment = 0x1FFFFFFFFULL;
    p.tier = 0xABC;
    return p;
}

}  // namespace

std::vector<CorpusCue> buildCorpus() {
    std::vector<CorpusCue> corpus;
    // The standard's informative samples.
    corpus.push_back({"sample_time_signal_placement_opportunity_start",
                      "/DA0AAAAAAAA///wBQb+cr0AUAAeAhxDVUVJSAAAjn/PAAGlmbAICAAAAAAsoKGKNAIAmsnRfg=="});
    corpus.push_back({"sample_splice_insert", "/DAvAAAAAAAA///wFAVIAACPf+/+c2nALv4AUsz1AAAAAAAKAAhDVUVJAAABNWLbowo="});

    corpus.push_back({"splice_null", cue(command(0))});
    {
        SectionParts p = command(0);
        availDescriptor(p.descriptors, 7);
        corpus.push_back({"splice_null_avail", cue(p)});
    }
    for (int n : {1, 3, 5}) {
        SectionParts p = command(4);
        spliceSchedule(p.command, n);
        corpus.push_back({"splice_schedule_" + std::to_string(n), cue(p)});
    }
    const struct {
        const char* name;
        bool program, duration, immediate;
        int components;
    } inserts[] = {
        {"splice_insert_program", true, false, false, 0},
        {"splice_insert_program_duration", true, true, false, 0},
        {"splice_insert_immediate", true, true, true, 0},
        {"splice_insert_components", false, false, false, 3},
        {"splice_insert_components_immediate_duration", false, true, true, 2},
    };
    for (const auto& i : inserts) {
        SectionParts p = command(5);
        spliceInsert(p.command, 0x4800 + i.components, i.program, i.duration, i.immediate, i.components);
        availDescriptor(p.descriptors, 0x135);
        corpus.push_back({i.name, cue(p)});
    }
    {
        SectionParts p = command(5);
        p.command.put(32, 99);
        p.command.put(1, 1);
        p.command.put(7, 0x7F);
        corpus.push_back({"splice_insert_cancel", cue(p)});
    }
    for (bool specified : {true, false}) {
        SectionParts p = command(6);
        spliceTime(p.command, specified, 0x1FFFFFFFFULL);
        corpus.push_back({specified ? "time_signal_max_pts" : "time_signal_unspecified", cue(p)});
    }
    {
        SectionParts p = command(7);
        dtmfDescriptor(p.descriptors, "121#");
        corpus.push_back({"bandwidth_reservation_dtmf", cue(p)});
    }
    {
        SectionParts p = command(255);
        p.command.put(32, kCUEI);
        p.command.bytes({1, 2, 3, 4, 5, 6});
        corpus.push_back({"private_command", cue(p)});
    }
    const std::vector<uint8_t> upid = {'S', 'I', 'G', 'N', 'A', 'L', '-', '1'};
    const struct {
        const char* name;
        bool cancel, program, duration, restricted;
        uint8_t type;
        bool upid, sub;
    } segs[] = {
        {"segmentation_program_start", false, true, true, false, 0x34, true, false},
        {"segmentation_restricted_components", false, false, false, true, 0x30, false, false},
        {"segmentation_cancel", true, true, false, false, 0x35, false, false},
        {"segmentation_sub_segments", false, true, true, false, 0x34, true, true},
    };
    for (const auto& s : segs) {
        SectionParts p = command(6);
        spliceTime(p.command, true, 123456789);
        segmentationDescriptor(p.descriptors, 0x4800008e, s.cancel, s.program, s.duration, s.restricted, s.type,
                               s.upid ? upid : std::vector<uint8_t>{}, s.sub);
        corpus.push_back({s.name, cue(p)});
    }
    {
        SectionParts p = command(6);
        spliceTime(p.command, true, 1);
        availDescriptor(p.descriptors, 1);
        dtmfDescriptor(p.descriptors, "9*");
        segmentationDescriptor(p.descriptors, 2, false, true, false, false, 0x10, upid, false);
        corpus.push_back({"three_descriptors", cue(p)});
    }
    {
        SectionParts p = command(6);
        spliceTime(p.command, true, 1);
        p.encrypted = true;
        corpus.push_back({"encrypted_packet", cue(p)});
    }
    {
        SectionParts p = command(6);
        spliceTime(p.command, true, 1);
        p.stuffing = {0xFF, 0xFF, 0xFF, 0xFF};
        corpus.push_back({"alignment_stuffing", cue(p)});
    }
    {
        SectionParts p = command(6);
        spliceTime(p.command, true, 77);
        p.legacyCommandLength = true;
        availDescriptor(p.descriptors, 3);
        corpus.push_back({"legacy_command_length", cue(p)});
    }
    {
        SectionParts p = command(6);
        spliceTime(p.command, true, 5);
        corpus.push_back({"trailing_bytes", cue(p, 3)});
    }
    return corpus;
}
