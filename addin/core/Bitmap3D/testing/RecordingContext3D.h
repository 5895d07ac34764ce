#pragma once

#include <string>
#include <vector>

#include "core/Bitmap3D/Context3D.h"
#include "core/Bitmap3D/Context3DResource.h"

// A back-end for tests: it records every executed state and keeps uploads in memory; its resources
// belong to it (registered, with the core's bodies for levels, ranges, indices and program uploads).
class RecordingContext3D : public Context3D {
public:
    explicit RecordingContext3D(int32_t profile = 4) : Context3D(profile) {}
    ~RecordingContext3D() override { Destroy(); }

    bool ExecuteState() override;
    Context3DTexture* CreateTexture(int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture,
                                    int32_t streamingLevels) override;
    Context3DCubeTexture* CreateCubeTexture(int32_t edge, int32_t format, bool optimizeForRenderToTexture,
                                            int32_t streamingLevels) override;
    Context3DRectangleTexture* CreateRectangleTexture(int32_t width, int32_t height, int32_t format,
                                                      bool optimizeForRenderToTexture) override;
    Context3DVideoTexture* CreateVideoTexture() override;
    Context3DProgram* CreateProgram() override;
    Context3DIndexBuffer* CreateIndexBuffer(int32_t numIndices, int32_t usage) override;
    Context3DVertexBuffer* CreateVertexBuffer(int32_t numVertices, int32_t data32PerVertex, int32_t usage) override;
    bool PresentToDisplay(void*) override { return false; }
    bool PresentToBitmap(Canvas*) override { return false; }
    int32_t GetBackendKind() const override { return kBackendEmpty; }
    void GetDriverInfo(std::string& info) const override { info = "Recording"; }
    bool IsDeviceLost() const override { return false; }
    uint32_t GetCompressedFormatSupport() const override { return 0; }

    // Validation runs before each recorded execution when set, as a back-end's ExecuteState does.
    bool validate = true;
    std::vector<Context3DRenderState> executed;
};
