#pragma once
// What the Stage3D video texture puts on the telemetry stream and into its render-state events:
// the upload record of a rectangle texture, and the texts of a decoding path's status and colour
// space.

#include <cstdint>

#include "core/telemetry/TelemetryRecords.h"

// The status text of a decoding path: "software", "accelerated" or "unavailable".
const char* VideoTextureStatusName(int32_t statusKind);
// The colour-space name of a decoder's colour-space code ("Unknown" outside the table).
const char* VideoTextureColorSpaceName(int32_t code);

// "RectangleTexture3D_upload", sent as ".3d.as.RectangleTexture.Upload" while Stage3D capture is
// on. The pixels go out as a view: they are not copied.
class RectangleTextureUploadRecord : public TlmObjectFace {
public:
    static constexpr const char* kMetricName = ".3d.as.RectangleTexture.Upload";
    static TlmStaticTraits& Traits();

    TlmTraitsFace* GetTraits() override { return &Traits(); }
    void WriteMembers(TelemetryAmfWriter& writer);
    void WriteSealedMembers(TelemetryAmfWriter& writer) override { WriteMembers(writer); }
    bool IsTransient() const override { return true; }

    uint64_t textureId = 0;
    const uint8_t* srcdata = nullptr;
    int32_t srcbytesperline = 0;
    int32_t srcformat = 0;
    int32_t srcw = 0;
    int32_t srch = 0;
    bool inverted = false;
};
