#include "mediasdk/adsignal/SCTE35Object.h"

#include <cstring>

namespace mediasdk {

using namespace scte35;

namespace {

constexpr uint32_t kMinimumSectionBytes = 16;
// A command length of all ones is the older editions' "length not given": the command then ends
// where its fields end.
constexpr int64_t kCommandLengthUnknown = 0xFFF;
constexpr int64_t kCRCBytes = 4;

enum CommandType : int64_t {
    kSpliceSchedule = 4,
    kSpliceInsert = 5,
    kTimeSignal = 6,
    kPrivateCommand = 255,
};

enum DescriptorTag : uint8_t {
    kAvailDescriptor = 0,
    kDTMFDescriptor = 1,
    kSegmentationDescriptor = 2,
};

template <typename C>
SdkRef<C> fresh() {
    auto* container = new C;
    container->addRef();
    return SdkRef<C>::adopt(container);
}

// One reference for the caller, or null.
template <typename C>
C* handOut(const SdkRef<C>& held) {
    if (held) held->addRef();
    return held.get();
}

bool is(const char* name, const char* wanted) { return name != nullptr && std::strcmp(name, wanted) == 0; }

}  // namespace

void SCTE35Object::parse() {
    if (size() < kMinimumSectionBytes) return;
    m_section = fresh<F>();
    F* s = m_section.get();
    put(s, "table_id", 8);
    put(s, "section_syntax_indicator", 1);
    put(s, "private_indicator", 1);
    put(s, "reserved", 2);
    m_sectionLength = readBits(12);
    s->put("section_length", m_sectionLength);
    put(s, "protocol_version", 8);
    m_encryptedPacket = readBits(1);
    s->put("encrypted_packet", m_encryptedPacket);
    put(s, "encryption_algorithm", 6);
    put(s, "pts_adjustment", 33);
    put(s, "cw_index", 8);
    put(s, "reserved_2", 12);
    m_spliceCommandLength = readBits(12);
    s->put("splice_command_length", m_spliceCommandLength);
    m_spliceCommandType = readBits(8);
    s->put("splice_command_type", m_spliceCommandType);

    const int32_t commandStart = m_bytePosition;
    if (m_spliceCommandLength > 0) {
        switch (m_spliceCommandType) {
        case kSpliceSchedule: readSpliceSchedule(); break;
        case kSpliceInsert: readSpliceInsert(); break;
        case kTimeSignal: readTimeSignal(); break;
        case kPrivateCommand: readPrivateCommand(); break;
        default: break;
        }
    }
    // The stated length wins over what was read, so an unknown command or a later edition's
    // extra fields do not shift the descriptors, the stuffing and the CRC.
    if (m_spliceCommandLength != kCommandLengthUnknown) seekByte(commandStart + int32_t(m_spliceCommandLength));

    m_descriptorLoopLength = readBits(16);
    if (int64_t(size()) < int64_t(m_bytePosition) + m_descriptorLoopLength) return;
    if (m_descriptorLoopLength > 0) {
        m_descriptors = fresh<L>();
        const int64_t loopEnd = int64_t(m_bytePosition) + m_descriptorLoopLength;
        while (m_bytePosition < loopEnd)
            if (!readDescriptor(m_descriptors.get())) return;
    }

    const int64_t stuffing =
        m_sectionLength + 3 - m_bytePosition - kCRCBytes - (m_encryptedPacket == 1 ? kCRCBytes : 0);
    if (stuffing > 0) m_alignmentStuffing = readByteList(stuffing);
    if (m_encryptedPacket == 1) put(s, "E_CRC_32", 32);
    put(s, "CRC_32", 32);
}

SdkRef<F> SCTE35Object::readSpliceTime() {
    SdkRef<F> t = fresh<F>();
    const int64_t specified = readBits(1);
    t->put("time_specified_flag", specified);
    if (specified == 1) {
        put(t.get(), "reserved", 6);
        put(t.get(), "pts_time", 33);
    } else {
        put(t.get(), "reserved", 7);
    }
    return t;
}

SdkRef<F> SCTE35Object::readBreakDuration() {
    SdkRef<F> d = fresh<F>();
    put(d.get(), "auto_return", 1);
    put(d.get(), "reserved", 6);
    put(d.get(), "duration", 33);
    return d;
}

void SCTE35Object::readTimeSignal() { m_timeSignal = readSpliceTime(); }

void SCTE35Object::readSpliceInsert() {
    m_spliceInsert = fresh<F>();
    m_spliceInsertMap = fresh<M>();
    m_spliceInsertListMap = fresh<LM>();
    m_spliceInsertTableMapListMap = fresh<MLM>();
    F* t = m_spliceInsert.get();
    put(t, "splice_event_id", 32);
    const int64_t cancel = readBits(1);
    t->put("splice_event_cancel_indicator", cancel);
    put(t, "reserved1", 7);
    if (cancel == 1) return;
    put(t, "out_of_network_indicator", 1);
    const int64_t program = readBits(1);
    t->put("program_splice_flag", program);
    const int64_t duration = readBits(1);
    t->put("duration_flag", duration);
    const int64_t immediate = readBits(1);
    t->put("splice_immediate_flag", immediate);
    put(t, "reserved2", 4);
    if (program == 1 && immediate == 0) {
        m_spliceTime = readSpliceTime();
        m_spliceInsertMap->put("splice_time", m_spliceTime.get());
    }
    if (program == 0) {
        const int64_t components = readBits(8);
        t->put("component_count", components);
        if (components > 0) {
            SdkRef<L> tags = fresh<L>();
            SdkRef<ML> times = fresh<ML>();
            for (int64_t i = 0; i < components; ++i) {
                SdkRef<F> c = fresh<F>();
                put(c.get(), "component_tag", 8);
                SdkRef<M> m = fresh<M>();
                if (immediate == 0) m->put("splice_time", readSpliceTime().get());
                (void)tags->appendElement(c.get());
                (void)times->appendElement(m.get());
            }
            m_spliceInsertListMap->put("components", tags.get());
            m_spliceInsertTableMapListMap->put("components", times.get());
        }
    }
    if (duration == 1) m_spliceInsertMap->put("break_duration", readBreakDuration().get());
    put(t, "unique_program_id", 16);
    put(t, "avail_num", 8);
    put(t, "avails_expected", 8);
}

void SCTE35Object::readSpliceSchedule() {
    m_spliceCount = fresh<F>();
    m_scheduleListMap = fresh<LM>();
    m_scheduleTableMapListMap = fresh<MLM>();
    m_scheduleListMapListMap = fresh<LMLM>();
    const int64_t count = readBits(8);
    m_spliceCount->put("splice_count", count);
    SdkRef<L> splices = fresh<L>();
    SdkRef<LML> components = fresh<LML>();
    SdkRef<ML> durations = fresh<ML>();
    for (int64_t i = 0; i < count; ++i) {
        SdkRef<F> f = fresh<F>();
        SdkRef<LM> c = fresh<LM>();
        SdkRef<M> d = fresh<M>();
        put(f.get(), "splice_event_id", 32);
        const int64_t cancel = readBits(1);
        f->put("splice_event_cancel_indicator", cancel);
        put(f.get(), "reserved", 7);
        if (cancel == 0) {
            put(f.get(), "out_of_network_indicator", 1);
            const int64_t program = readBits(1);
            f->put("program_splice_flag", program);
            const int64_t duration = readBits(1);
            f->put("duration_flag", duration);
            put(f.get(), "reserved2", 5);
            if (program == 1) {
                put(f.get(), "utc_splice_time", 32);
            } else {
                const int64_t n = readBits(8);
                f->put("component_count", n);
                if (n > 0) {
                    SdkRef<L> list = fresh<L>();
                    for (int64_t k = 0; k < n; ++k) {
                        SdkRef<F> component = fresh<F>();
                        put(component.get(), "component_tag", 8);
                        put(component.get(), "utc_splice_time", 32);
                        (void)list->appendElement(component.get());
                    }
                    c->put("components", list.get());
                }
            }
            if (duration == 1) d->put("break_duration", readBreakDuration().get());
            put(f.get(), "unique_program_id", 16);
            put(f.get(), "avail_num", 8);
            put(f.get(), "avails_expected", 8);
        }
        (void)splices->appendElement(f.get());
        (void)components->appendElement(c.get());
        (void)durations->appendElement(d.get());
    }
    m_scheduleListMap->put("splices", splices.get());
    m_scheduleListMapListMap->put("splices", components.get());
    m_scheduleTableMapListMap->put("splices", durations.get());
}

void SCTE35Object::readPrivateCommand() {
    m_privateCommand = fresh<F>();
    put(m_privateCommand.get(), "identifier", 32);
    const int64_t rest = m_spliceCommandLength - 4;
    if (rest > 0) m_privateBytes = readByteList(rest);
}

SdkRef<B> SCTE35Object::readByteList(int64_t count) {
    SdkRef<B> list = fresh<B>();
    for (int64_t i = 0; i < count; ++i) (void)list->append(uint8_t(readByte()));
    return list;
}

bool SCTE35Object::readDescriptor(L* list) {
    const int32_t start = m_bytePosition;
    const uint8_t tag = bytes()[start];
    if (tag != kAvailDescriptor && tag != kDTMFDescriptor && tag != kSegmentationDescriptor) return false;
    SdkRef<F> d = fresh<F>();
    put(d.get(), "splice_descriptor_tag", 8);
    const int64_t length = readBits(8);
    d->put("descriptor_length", length);
    put(d.get(), "identifier", 32);
    switch (tag) {
    case kAvailDescriptor: put(d.get(), "provider_avail_id", 32); break;
    case kDTMFDescriptor: {
        put(d.get(), "preroll", 8);
        const int64_t chars = readBits(3);
        d->put("dtmf_count", chars);
        put(d.get(), "reserved", 5);
        // The characters are kept nowhere: the descriptor's end is found by its length.
        break;
    }
    default: readSegmentationDescriptor(d.get()); break;
    }
    (void)list->appendElement(d.get());
    // Later editions add fields (sub-segments, compliance bits): the stated length says where the
    // next descriptor starts.
    seekByte(start + 2 + int32_t(length));
    return true;
}

void SCTE35Object::readSegmentationDescriptor(F* d) {
    put(d, "segmentation_event_id", 32);
    const int64_t cancel = readBits(1);
    d->put("segmentation_event_cancel_indicator", cancel);
    put(d, "reserved1", 7);
    if (cancel == 1) return;
    const int64_t program = readBits(1);
    d->put("program_segmentation_flag", program);
    const int64_t hasDuration = readBits(1);
    d->put("segmentation_duration_flag", hasDuration);
    const int64_t notRestricted = readBits(1);
    if (notRestricted == 0) {
        put(d, "web_delivery_allowed_flag", 1);
        put(d, "no_regional_blackout_flag", 1);
        put(d, "archive_allowed_flag", 1);
        put(d, "device_restrictions", 2);
    } else {
        put(d, "reserved2", 5);
    }
    if (program == 0) {
        const int64_t n = readBits(8);
        d->put("component_count", n);
        // Each component's table becomes the cue's "components" table in turn: the last stays.
        for (int64_t i = 0; i < n; ++i) {
            m_components = fresh<F>();
            put(m_components.get(), "component_tag", 8);
            put(m_components.get(), "reserved", 7);
            put(m_components.get(), "pts_offset", 33);
        }
    }
    if (hasDuration == 1) put(d, "segmentation_duration", 40);
    const int64_t upidType = readBits(8);
    d->put("segmentation_upid_type", upidType);
    const int64_t upidLength = readBits(8);
    d->put("segmentation_upid_length", upidLength);
    if (upidType > 0) m_segmentationUpid = readByteList(upidLength);
    put(d, "segmentation_type_id", 8);
    put(d, "segment_num", 8);
    put(d, "segments_expected", 8);
}

F* SCTE35Object::getSectionFields() const { return handOut(m_section); }

L* SCTE35Object::getTableList(const char* name) const {
    return is(name, "splice_descriptors") ? handOut(m_descriptors) : nullptr;
}

F* SCTE35Object::getFieldTable(const char* name) const {
    if (is(name, "time_signal")) return handOut(m_timeSignal);
    if (is(name, "private_command")) return handOut(m_privateCommand);
    if (is(name, "components")) return handOut(m_components);
    if (is(name, "splice_time")) return handOut(m_spliceTime);
    if (is(name, "splice_insert")) return handOut(m_spliceInsert);
    if (is(name, "splice_count")) return handOut(m_spliceCount);
    return nullptr;
}

B* SCTE35Object::getByteList(const char* name) const {
    if (is(name, "alignment_stuffing")) return handOut(m_alignmentStuffing);
    if (is(name, "segmentation_upid")) return handOut(m_segmentationUpid);
    if (is(name, "private_byte")) return handOut(m_privateBytes);
    return nullptr;
}

M* SCTE35Object::getTableMap(const char* name) const {
    return is(name, "splice_insert") ? handOut(m_spliceInsertMap) : nullptr;
}

LM* SCTE35Object::getListMap(const char* name) const {
    if (is(name, "splice_insert")) return handOut(m_spliceInsertListMap);
    if (is(name, "splice_schedule")) return handOut(m_scheduleListMap);
    return nullptr;
}

MLM* SCTE35Object::getTableMapListMap(const char* name) const {
    if (is(name, "splice_insert")) return handOut(m_spliceInsertTableMapListMap);
    if (is(name, "splice_schedule")) return handOut(m_scheduleTableMapListMap);
    return nullptr;
}

LMLM* SCTE35Object::getListMapListMap(const char* name) const {
    return is(name, "splice_schedule") ? handOut(m_scheduleListMapListMap) : nullptr;
}

}  // namespace mediasdk
