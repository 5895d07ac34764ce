#include "zvmglue/display3D/Stage3DTelemetry.h"

#include <algorithm>
#include <vector>

#include "core/Bitmap3D/Context3DTextureFormat.h"
#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/telemetry/TelemetrySession.h"
#include "core/telemetry/TlmValue.h"
#include "core/telemetry/VideoTextureRecords.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace display3d {
namespace {

constexpr int32_t kKindTexture = 1, kKindCube = 2;

TelemetrySession* Session(ZvmCore* core) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerTelemetry* agent = host->playerTelemetry();
    TelemetrySession* session = host->telemetrySession();
    if (agent == nullptr || session == nullptr || !session->active() || !agent->stage3dActive()) return nullptr;
    return session;
}

template <class Write>
void Send(ZvmCore* core, const char* metric, TlmStaticTraits& traits, Write write) {
    TelemetrySession* session = Session(core);
    if (session == nullptr) return;
    auto record = MakeRecord(traits, write);
    session->WriteObjectMetric(metric, &record, false);
}

// A script object's identity.
uint64_t Id(const void* object) { return reinterpret_cast<uintptr_t>(object); }

void WriteBytes(TelemetryAmfWriter& writer, const uint8_t* bytes, int64_t size) {
    if (bytes == nullptr || size <= 0 || size > 0x7fffffff) {
        writer.WriteNull();
        return;
    }
    auto* view = new TlmByteArray(bytes, uint32_t(size));
    writer.WriteByteArray(view);
    view->Release();
}

}  // namespace

bool Stage3DMetricsOn(ZvmCore* core) { return Session(core) != nullptr; }

void SendTextureUpload(ZvmCore* core, const TextureUploadFacts& facts) {
    if (!Stage3DMetricsOn(core)) return;
    TextureUploadFacts f = facts;
    const bool block =
        f.srcformat >= 1 && f.srcformat < kFormatCount && kContext3DTextureFormats[f.srcformat].blockEdge > 1;
    // Wider uncompressed data goes out cut to the level, tight.
    std::vector<uint8_t> cut;
    if (!block && f.srcdata != nullptr && f.srcw > f.levelWidth && f.srch >= f.levelHeight && f.levelWidth > 0) {
        const int32_t bytesPerPixel = int32_t(kContext3DTextureFormats[f.srcformat].bytesPerBlock);
        const size_t row = size_t(f.levelWidth) * size_t(bytesPerPixel);
        cut.resize(row * size_t(f.levelHeight));
        for (int32_t y = 0; y < f.levelHeight; ++y)
            std::copy_n(f.srcdata + size_t(y) * size_t(f.srcbytesperline), row, cut.data() + size_t(y) * row);
        f.srcdata = cut.data();
        f.srcbytesperline = int32_t(row);
        f.srcw = f.levelWidth;
        f.srch = f.levelHeight;
    }
    const int64_t size = block ? int64_t(f.srcbytesperline) * f.srch / 4 : int64_t(f.srcbytesperline) * f.srch;
    if (f.side == -2) {
        RectangleTextureUploadRecord record;
        record.textureId = f.textureId;
        record.srcdata = f.srcdata;
        record.srcbytesperline = f.srcbytesperline;
        record.srcformat = f.srcformat;
        record.srcw = f.srcw;
        record.srch = f.srch;
        record.inverted = f.inverted;
        Session(core)->WriteObjectMetric(RectangleTextureUploadRecord::kMetricName, &record, false);
        return;
    }
    auto write = [&](TelemetryAmfWriter& w) {
        w.WriteUint64(f.textureId);
        WriteBytes(w, f.srcdata, size);
        w.WriteInt32(f.srcbytesperline);
        w.WriteInt32(f.srcformat);
        w.WriteInt32(f.srccompressedformat);
        w.WriteInt32(f.srcw);
        w.WriteInt32(f.srch);
        w.WriteBool(f.inverted);
        w.WriteInt32(f.miplevel);
        if (f.side >= 0) w.WriteInt32(int32_t(f.side));
    };
    static TlmStaticTraits texture("Texture3D_upload", {"textureId", "srcdata", "srcbytesperline", "srcformat",
                                                        "srccompressedformat", "srcw", "srch", "inverted", "miplevel"});
    static TlmStaticTraits cube("CubeTexture3D_upload",
                                {"textureId", "srcdata", "srcbytesperline", "srcformat", "srccompressedformat", "srcw",
                                 "srch", "inverted", "miplevel", "side"});
    if (f.side >= 0)
        Send(core, ".3d.as.CubeTexture.Upload", cube, write);
    else
        Send(core, ".3d.as.Texture.Upload", texture, write);
}

void SendTextureDispose(ZvmCore* core, int32_t kind, uint32_t textureId, bool disposedByGC) {
    static TlmStaticTraits texture("Texture3D_dispose", {"textureId", "disposedByGC"});
    static TlmStaticTraits cube("CubeTexture3D_dispose", {"textureId", "disposedByGC"});
    static TlmStaticTraits rectangle("RectangleTexture3D_dispose", {"textureId", "disposedByGC"});
    auto write = [&](TelemetryAmfWriter& w) {
        w.WriteUint64(textureId);
        w.WriteBool(disposedByGC);
    };
    if (kind == kKindTexture)
        Send(core, ".3d.as.Texture.dispose", texture, write);
    else if (kind == kKindCube)
        Send(core, ".3d.as.CubeTexture.dispose", cube, write);
    else
        Send(core, ".3d.as.RectangleTexture.dispose", rectangle, write);
}

void SendFullUpload(ZvmCore* core, int32_t kind, bool begin, uint32_t textureId) {
    static TlmStaticTraits textureBegin("Texture3D_beginFullUpload", {"textureId"});
    static TlmStaticTraits textureEnd("Texture3D_endFullUpload", {"textureId"});
    static TlmStaticTraits cubeBegin("CubeTexture3D_beginFullUpload", {"textureId"});
    static TlmStaticTraits cubeEnd("CubeTexture3D_endFullUpload", {"textureId"});
    auto write = [&](TelemetryAmfWriter& w) { w.WriteUint64(textureId); };
    if (kind == kKindCube)
        Send(core, begin ? ".3d.as.CubeTexture.beginFullUpload" : ".3d.as.CubeTexture.endFullUpload",
             begin ? cubeBegin : cubeEnd, write);
    else
        Send(core, begin ? ".3d.as.Texture.beginFullUpload" : ".3d.as.Texture.endFullUpload",
             begin ? textureBegin : textureEnd, write);
}

void SendTextureCreated(ZvmCore* core, int32_t kind, int32_t width, int32_t height, int32_t format,
                        bool optimizeForRenderToTexture, int32_t streamingLevels, const void* result) {
    static TlmStaticTraits texture(
        "Context3D_createTexture",
        {"width", "height", "format", "optimizeForRenderToTexture", "streamingLevels", "resultId"});
    static TlmStaticTraits cube("Context3D_createCubeTexture",
                                {"size", "format", "optimizeForRenderToTexture", "streamingLevels", "resultId"});
    static TlmStaticTraits rectangle("Context3D_createRectangleTexture",
                                     {"width", "height", "format", "optimizeForRenderToTexture", "resultId"});
    auto write = [&](TelemetryAmfWriter& w) {
        w.WriteInt32(width);
        if (kind != kKindCube) w.WriteInt32(height);
        w.WriteInt32(format);
        w.WriteBool(optimizeForRenderToTexture);
        if (streamingLevels >= 0) w.WriteUint32(uint32_t(streamingLevels));
        w.WriteUint64(Id(result));
    };
    if (kind == kKindTexture)
        Send(core, ".3d.as.Context3D.createTexture", texture, write);
    else if (kind == kKindCube)
        Send(core, ".3d.as.Context3D.createCubeTexture", cube, write);
    else
        Send(core, ".3d.as.Context3D.createRectangleTexture", rectangle, write);
}

void SendSetTextureAt(ZvmCore* core, int32_t sampler, const void* texture) {
    static TlmStaticTraits traits("Context3D_setTextureAt", {"sampler", "textureId"});
    Send(core, ".3d.as.Context3D.setTextureAt", traits, [&](TelemetryAmfWriter& w) {
        w.WriteInt32(sampler);
        w.WriteUint64(Id(texture));
    });
}

void SendSetRenderToTexture(ZvmCore* core, const void* texture, bool enableDepthAndStencil, int32_t surfaceSelector,
                            int32_t antiAlias, int32_t colorOutputIndex) {
    static TlmStaticTraits traits("Context3D_setRenderToTexture", {"textureId", "enableDepthAndStencil",
                                                                   "surfaceSelector", "antiAlias", "coloroutputindex"});
    Send(core, ".3d.as.Context3D.setRenderToTexture", traits, [&](TelemetryAmfWriter& w) {
        w.WriteUint64(Id(texture));
        w.WriteBool(enableDepthAndStencil);
        w.WriteUint32(uint32_t(surfaceSelector));
        w.WriteUint32(uint32_t(antiAlias));
        w.WriteUint32(uint32_t(colorOutputIndex));
    });
}

void SendSetScissorRectangle(ZvmCore* core, int32_t x, int32_t y, int32_t w, int32_t h) {
    static TlmStaticTraits traits("Context3D_setScissorRectangle", {"x", "y", "w", "h"});
    Send(core, ".3d.as.Context3D.setScissorRectangle", traits, [&](TelemetryAmfWriter& writer) {
        writer.WriteInt32(x);
        writer.WriteInt32(y);
        writer.WriteInt32(w);
        writer.WriteInt32(h);
    });
}

void SendRequestContext3D(ZvmCore* core, int32_t mode, int32_t profile) {
    static TlmStaticTraits traits("Stage3D_requestContext3D", {"mode", "profile"});
    Send(core, ".3d.as.Stage3D.requestContext3D", traits, [&](TelemetryAmfWriter& writer) {
        writer.WriteUint32(uint32_t(mode));
        writer.WriteUint32(uint32_t(profile));
    });
}

namespace {

TlmStaticTraits& CallTraits(Context3DCall call) {
    switch (call) {
#define CALL_TRAITS(code, type, ...)                                                                                   \
    case code: {                                                                                                       \
        static TlmStaticTraits traits(type, {__VA_ARGS__});                                                            \
        return traits;                                                                                                 \
    }
        CALL_TRAITS(kCallConfigureBackBuffer, "Context3D_configureBackBuffer", "width", "height", "antialias",
                    "depthstencil")
        CALL_TRAITS(kCallClear, "Context3D_clear", "red", "green", "blue", "alpha", "depth", "stencil", "mask")
        CALL_TRAITS(kCallDrawTriangles, "Context3D_drawTriangles", "indexBufferId", "firstIndex", "numTriangles")
        CALL_TRAITS(kCallSetVertexBufferAt, "Context3D_setVertexBufferAt", "index", "vertexBufferId", "bufferOffset",
                    "format")
        CALL_TRAITS(kCallSetProgram, "Context3D_setProgram", "programId")
        CALL_TRAITS(kCallCreateIndexBuffer, "Context3D_createIndexBuffer", "count", "resultId")
        CALL_TRAITS(kCallCreateVertexBuffer, "Context3D_createVertexBuffer", "count", "dwordsPerVertex", "resultId")
        CALL_TRAITS(kCallCreateProgram, "Context3D_createProgram", "resultId")
        CALL_TRAITS(kCallSetStencilActions, "Context3D_setStencilActions", "triangleFace", "compareMode",
                    "actionOnBothPass", "actionOnDepthFail", "actionOnDepthPassStencilFail")
        CALL_TRAITS(kCallSetStencilReferenceValue, "Context3D_setStencilReferenceValue", "referenceValue", "readMask",
                    "writeMask")
        CALL_TRAITS(kCallSetDepthTest, "Context3D_setDepthTest", "depthMask", "passCompareMode")
        CALL_TRAITS(kCallSetSamplerStateAt, "Context3D_setSamplerStateAt", "sampler", "wrapi", "filteri", "mipfilteri")
        CALL_TRAITS(kCallSetCulling, "Context3D_setCulling", "triangleFaceToCull")
        CALL_TRAITS(kCallSetBlendFactors, "Context3D_setBlendFactors", "sourceFactor", "destFactor")
        CALL_TRAITS(kCallSetColorMask, "Context3D_setColorMask", "red", "green", "blue", "alpha")
        CALL_TRAITS(kCallIndexBufferDispose, "IndexBuffer3D_dispose", "indexBufferId", "disposedByGC")
        CALL_TRAITS(kCallIndexBufferUpload32, "IndexBuffer3D_upload32", "indexBufferId", "source", "offset", "count")
        CALL_TRAITS(kCallIndexBufferUpload16, "IndexBuffer3D_upload16", "indexBufferId", "source", "offset", "count")
        CALL_TRAITS(kCallVertexBufferUploadDouble, "VertexBuffer3D_uploadDouble", "vertexBufferId", "source",
                    "startVertex", "countVertices")
        CALL_TRAITS(kCallVertexBufferUpload, "VertexBuffer3D_upload", "vertexBufferId", "src", "bytesPerVertex",
                    "startVertex", "numVertices")
        CALL_TRAITS(kCallVertexBufferDispose, "VertexBuffer3D_dispose", "vertexBufferId", "disposedByGC")
        CALL_TRAITS(kCallProgramUpload, "Program3D_upload", "programId", "vertexProgram", "fragmentProgram")
        CALL_TRAITS(kCallProgramDispose, "Program3D_dispose", "programId", "disposedByGC")
        CALL_TRAITS(kCallSetProgramConstantsDouble, "Context3D_setProgramConstantsDouble", "programType",
                    "firstRegister", "data", "numRegisters")
        CALL_TRAITS(kCallSetProgramConstants, "Context3D_setProgramConstants", "programType", "firstRegister", "data",
                    "numRegisters")
#undef CALL_TRAITS
    case kCallPresent: {
        static TlmStaticTraits traits("Context3D_present", {});
        return traits;
    }
    case kCallDrawToBitmapData: break;
    }
    static TlmStaticTraits traits("Context3D_drawToBitmapData", {});
    return traits;
}

const char* CallMetric(Context3DCall call) {
    static const char* const kMetrics[] = {
        ".3d.as.Context3D.configureBackBuffer", ".3d.as.Context3D.clear", ".3d.as.Context3D.drawTriangles",
        ".3d.as.Context3D.present", ".3d.as.Context3D.setVertexBufferAt", ".3d.as.Context3D.setProgram",
        ".3d.as.Context3D.createIndexBuffer", ".3d.as.Context3D.createVertexBuffer", ".3d.as.Context3D.createProgram",
        ".3d.as.Context3D.setStencilActions", ".3d.as.Context3D.setStencilReferenceValue",
        ".3d.as.Context3D.setDepthTest", ".3d.as.Context3D.setSamplerStateAt", ".3d.as.Context3D.setCulling",
        ".3d.as.Context3D.setBlendFactors", ".3d.as.Context3D.setColorMask", ".3d.as.Context3D.drawToBitmapData",
        ".3d.as.IndexBuffer.dispose", ".3d.as.IndexBuffer.upload32", ".3d.as.IndexBuffer.upload16",
        ".3d.as.VertexBuffer.uploadDouble", ".3d.as.VertexBuffer.upload", ".3d.as.VertexBuffer.dispose",
        ".3d.as.Program3D.upload",
        // A program's dispose goes out under the vertex buffer's metric name; its record type tells them apart.
        ".3d.as.VertexBuffer.dispose", ".3d.as.Context3D.setProgramConstantsDouble",
        ".3d.as.Context3D.setProgramConstants"};
    return kMetrics[call];
}

}  // namespace

void SendContext3DCall(ZvmCore* core, Context3DCall call, std::initializer_list<CallField> fields) {
    Send(core, CallMetric(call), CallTraits(call), [&](TelemetryAmfWriter& writer) {
        for (const CallField& field : fields) {
            switch (field.kind) {
            case CallField::kInt: writer.WriteInt32(int32_t(field.number)); break;
            case CallField::kUint: writer.WriteUint32(uint32_t(field.number)); break;
            case CallField::kBool: writer.WriteBool(field.number != 0); break;
            case CallField::kDouble: writer.WriteDouble(field.number); break;
            case CallField::kId: writer.WriteUint64(field.id); break;
            case CallField::kBytes:
                WriteBytes(writer, static_cast<const uint8_t*>(field.bytes), int64_t(field.id));
                break;
            }
        }
    });
}

}  // namespace display3d
