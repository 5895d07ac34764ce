#pragma once

#include "core/Bitmap3D/Context3D.h"

// The back-end of a context that cannot draw: it accepts every call and draws nothing. A disposed
// context becomes one in the invalid mode.
class Context3DNULL : public Context3D {
public:
    enum Mode : uint8_t { kModeEmpty = 0, kModeInvalid = 1 };

    Context3DNULL(Mode mode, int32_t profile);
    ~Context3DNULL() override;

    bool ExecuteState() override { return true; }
    Context3DTexture* CreateTexture(int32_t, int32_t, int32_t, bool, int32_t) override;
    Context3DCubeTexture* CreateCubeTexture(int32_t, int32_t, bool, int32_t) override;
    Context3DRectangleTexture* CreateRectangleTexture(int32_t, int32_t, int32_t, bool) override { return nullptr; }
    Context3DProgram* CreateProgram() override;
    Context3DIndexBuffer* CreateIndexBuffer(int32_t numIndices, int32_t usage) override;
    Context3DVertexBuffer* CreateVertexBuffer(int32_t numVertices, int32_t data32PerVertex, int32_t usage) override;
    bool PresentToDisplay(void*) override { return false; }
    // The invalid mode fills each row with one value of a generator seeded anew on every present.
    bool PresentToBitmap(Canvas* canvas) override;
    int32_t GetBackendKind() const override { return kBackendEmpty; }
    void GetDriverInfo(std::string& info) const override { info = m_mode == kModeEmpty ? "Empty" : "Invalid"; }
    bool IsDeviceLost() const override { return false; }
    uint32_t GetCompressedFormatSupport() const override { return 0; }

private:
    Mode m_mode;
    uint32_t m_color = 0xff0000ff;
};
