#include <cstdint>
#include <cstdlib>

#include "mediasdk/adsignal/SpliceInfoParser.h"
#include "mediasdk/adsignal/TagDecoder.h"

using namespace mediasdk;

// The first byte picks the input's form: odd for Base64 text through the tag decoder, even for
// raw section bytes through the parser. Every getter must answer a container or null.
namespace {

const char* const kNames[] = {"splice_descriptors",
                              "time_signal",
                              "private_command",
                              "components",
                              "splice_time",
                              "splice_insert",
                              "splice_count",
                              "alignment_stuffing",
                              "segmentation_upid",
                              "private_byte",
                              "splice_schedule",
                              "splices",
                              ""};

template <typename C>
void drop(C* container) {
    if (container) {
        if (container->count() > 0x20000) std::abort();
        container->release();
    }
}

void walk(SCTE35Object* cue) {
    drop(cue->getSectionFields());
    for (const char* name : kNames) {
        drop(cue->getTableList(name));
        drop(cue->getFieldTable(name));
        drop(cue->getByteList(name));
        drop(cue->getTableMap(name));
        drop(cue->getListMap(name));
        drop(cue->getTableMapListMap(name));
        drop(cue->getListMapListMap(name));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        TagDecoder* decoder = nullptr;
        createTagDecoder(SCTE35, &decoder);
        Metadata* metadata = nullptr;
        if (decoder->process(kernel::UTF8String(size - 1, reinterpret_cast<const char*>(data + 1)), &metadata) !=
            kSDKSuccess)
            std::abort();
        KSDKCountedObject* stored = nullptr;
        if (metadata->getObject(kernel::UTF8String::fromCString(kSCTE35ObjectKey), &stored) != kSDKSuccess)
            std::abort();
        auto* cue = static_cast<SCTE35Object*>(stored);
        walk(cue);
        cue->release();
        metadata->release();
        decoder->release();
        return 0;
    }
    auto* bytes = new KSDKByteArray(0);
    bytes->addRef();
    for (size_t i = 1; i < size && i <= 0x20000; ++i) (void)bytes->append(data[i]);
    SpliceInfoParser parser;
    SCTE35Object* cue = parser.createCue(bytes);
    walk(cue);
    cue->release();
    return 0;
}
