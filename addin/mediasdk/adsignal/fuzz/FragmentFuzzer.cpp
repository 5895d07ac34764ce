#include <cstdint>
#include <memory>

#include "mediasdk/adsignal/VastParser.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/Base64.h"

using namespace mediasdk;

// The tracking fragment as a cue carries it: the first byte picks Base64 text (odd) or the XML
// itself (even); both parts of the reader walk whatever parses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VastParser* parser = [] {
        kernel::startup(0, nullptr, nullptr);
        return new VastParser;
    }();
    if (size == 0) return 0;
    kernel::UTF8String text(size - 1, reinterpret_cast<const char*>(data + 1));
    if (data[0] & 1) {
        KSDKByteArray* bytes = nullptr;
        if (kernel::decodeBase64(text, &bytes) != kSDKSuccess) return 0;
        text = kernel::UTF8String(bytes->count(), reinterpret_cast<const char*>(bytes->data()));
        bytes->release();
    }
    std::unique_ptr<XmlDomDocument> document(XmlDomDocument::create());
    if (document->parse(text) != 0) return 0;
    SSAIMarker marker;
    parser->readVastPart(*document, &marker);
    SSAIList<SSAITrackingEvent> entries;
    VastParser::readBreakEntries(*document, &entries);
    return 0;
}
