#include "core/telemetry/VideoTextureRecords.h"

#include "platform/PlayerTrace.h"

namespace {

// clang-format off
const char* const kColorSpaces[21] = {
    "BT.601", "BT.709", "SMP240M", "USFCC", "Custom", "Unknown", "RGB",
    "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown",
    "BT.601 full range", "BT.709 full range", "SMP240M full range", "USFCC full range", "Custom full range",
};
// clang-format on

// Source formats the upload record does not expect.
constexpr int32_t kUnexpectedFormatA = 6;
constexpr int32_t kUnexpectedFormatB = 8;

}  // namespace

const char* VideoTextureStatusName(int32_t statusKind) {
    switch (statusKind) {
    case 1: return "software";
    case 2: return "accelerated";
    default: return "unavailable";
    }
}

const char* VideoTextureColorSpaceName(int32_t code) {
    if (code < 0 || code > 20) return "Unknown";
    return kColorSpaces[code];
}

TlmStaticTraits& RectangleTextureUploadRecord::Traits() {
    static TlmStaticTraits traits("RectangleTexture3D_upload",
                                  {"textureId", "srcdata", "srcbytesperline", "srcformat", "srcw", "srch", "inverted"});
    return traits;
}

void RectangleTextureUploadRecord::WriteMembers(TelemetryAmfWriter& writer) {
    if (srcformat == kUnexpectedFormatA || srcformat == kUnexpectedFormatB) {
        PlayerTrace("Assert failed: Telemetry3D line 1564\n");
    }
    writer.WriteUint64(textureId);
    int64_t size = static_cast<int64_t>(srch) * srcbytesperline;
    if (srcdata == nullptr || size <= 0 || size > 0x7fffffff) {
        writer.WriteNull();
    } else {
        // A view on the stack: the record is written at once and the view goes with it.
        auto* view = new TlmByteArray(srcdata, static_cast<uint32_t>(size));
        writer.WriteByteArray(view);
        view->Release();
    }
    writer.WriteInt32(srcbytesperline);
    writer.WriteInt32(srcformat);
    writer.WriteInt32(srcw);
    writer.WriteInt32(srch);
    writer.WriteBool(inverted);
}
