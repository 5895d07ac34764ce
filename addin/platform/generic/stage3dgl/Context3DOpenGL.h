#pragma once

#include <cstdint>
#include <string>

#include "core/Bitmap3D/Context3D.h"
#include "platform/generic/stage3dgl/GLHeaders.h"
#include "platform/generic/stage3dgl/Stage3DGLContext.h"

class RenderSurfaceOpenGL;

// The GL formats of a texture format value.
struct GLFormatRow {
    int32_t format;
    GLenum internalFormat, pixelFormat, pixelType;
};

// What this back-end last gave GL; a sentinel makes the next comparison fail so the value is set again.
struct GLStateShadow {
    uint32_t textureUnits[32];
    int32_t blendSource, blendDestination;
    int32_t cull;
    int32_t depthCompare;
    bool depthPresent, depthWrite;
    int32_t stencilMode;
    uint8_t stencilReference, stencilReadMask, stencilWriteMask;
    Context3DStencilSet stencilBack, stencilFront;
    uint32_t colorMask;
    int32_t scissor[4];
    int32_t viewportWidth, viewportHeight;
    int64_t framebuffer;
    uint32_t program;
    uint32_t arrayBuffer, elementBuffer;
    struct Attribute {
        int32_t enabled;  // -1 unknown
        int32_t offset;
        uint32_t buffer;
        int32_t format;
        const void* pointer;
        GLint size;
        GLenum type;
        GLboolean normalized;
        GLsizei stride;
        uint32_t pointerBuffer;
    } attributes[16];
    bool drawSetUp;
    void Reset();
};

// The desktop OpenGL back-end with framebuffer objects, drawing through a Stage3DGLContext it does not own.
class Context3DOpenGL : public Context3D {
public:
    Context3DOpenGL(Stage3DGLContext* glContext, int32_t profile);
    ~Context3DOpenGL() override;

    bool Init() override;
    void Present() override;
    bool ExecuteState() override;
    uint32_t GetMaxBackBufferSize() override { return m_maxBackBufferSize; }
    Context3DTexture* CreateTexture(int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture,
                                    int32_t streamingLevels) override;
    Context3DCubeTexture* CreateCubeTexture(int32_t edge, int32_t format, bool optimizeForRenderToTexture,
                                            int32_t streamingLevels) override;
    Context3DRectangleTexture* CreateRectangleTexture(int32_t width, int32_t height, int32_t format,
                                                      bool optimizeForRenderToTexture) override;
    Context3DProgram* CreateProgram() override;
    Context3DVideoTexture* CreateVideoTexture() override;
    Context3DIndexBuffer* CreateIndexBuffer(int32_t numIndices, int32_t usage) override;
    Context3DVertexBuffer* CreateVertexBuffer(int32_t numVertices, int32_t data32PerVertex, int32_t usage) override;
    bool PresentToDisplay(void* display) override;
    bool PresentToBitmap(Canvas* canvas) override;
    int32_t GetBackendKind() const override { return kBackendOpenGL; }
    void GetDriverInfo(std::string& info) const override;
    bool IsDeviceLost() const override;
    uint32_t GetCompressedFormatSupport() const override { return m_compressedFormatMask; }
    Context3DRenderSurface* CreateRenderSurface(int32_t primary) override;

    bool ApplyViewport(bool reset);
    // The render thread holds the GPU lock over a run of states: the GL context is made current once.
    void BeginRenderBatch() override;
    void EndRenderBatch() override;

    Stage3DGLContext* GLContext() const { return m_glContext; }
    RenderSurfaceOpenGL* BackBuffer() const { return m_backBuffer; }
    GLStateShadow& Shadow() { return m_shadow; }
    const GLFormatRow& FormatRow(int32_t format) const;
    bool UsesVertexBufferObjects() const { return m_useVertexBufferObjects; }
    bool KeepsBufferShadowCopies() const { return m_keepBufferShadowCopies; }
    bool CopiesRenderTargets() const { return m_copyRenderTargets; }
    bool RebindsOnProgramChange() const { return m_rebindOnProgramChange; }
    bool ProgramChanged() const { return m_programChanged; }
    bool Sgx540DetachQuirk() const { return m_sgx540DetachQuirk; }
    int32_t MaxCubeSize() const { return m_maxCubeSize; }
    float MaxAnisotropy() const { return m_maxAnisotropy; }
    const std::string& Vendor() const { return m_vendor; }
    const std::string& Renderer() const { return m_renderer; }

    // The driver quirks of a GL vendor, renderer and version (and device model, when one is reported).
    struct DriverQuirks {
        bool useVertexBufferObjects = true, rebindOnProgramChange = false, sgx540DetachQuirk = false,
             keepBufferShadowCopies = false, cubeMipNearestQuirk = false, copyRenderTargets = false;
        int32_t maxCubeSize = 0;
    };
    // osVersion as major << 16 | minor << 8 | patch; 0 where the platform reports none.
    static DriverQuirks QuirksFor(const std::string& vendor, const std::string& renderer, const std::string& version,
                                  const std::string* deviceModel, uint32_t osVersion, int32_t maxCube);
    static uint32_t ParseNvidiaVersion(const std::string& version);
    // The profile Init runs with: the requested one or, for -1, the one the limits allow; -2 when the
    // driver cannot run it.
    static int32_t ChooseProfile(int32_t requested, int32_t maxTextureSize, int32_t vertexAttributes,
                                 int32_t fragmentUniformComponents);

protected:
    // The buffer and render-target quirks in force (Init sets them from the driver; a platform subclass
    // may know better).
    void ApplyBufferQuirks(const DriverQuirks& quirks);

private:
    void ApplySamplers();
    void ApplyVertexStreams(bool reset);
    void ApplyConstants(const Context3DRenderState& state);
    void ApplyScissor(const Context3DRenderState& state);
    bool ExecuteClear(const Context3DRenderState& state);
    bool ExecuteDraw(const Context3DRenderState& state, bool reset);

    Stage3DGLContext* m_glContext;
    RenderSurfaceOpenGL* m_backBuffer = nullptr;
    Context3DRenderSurface* m_currentSurface = nullptr;
    bool m_hasFramebufferObject = false;
    bool m_useVertexBufferObjects = false;
    bool m_sgx540DetachQuirk = false;
    bool m_keepBufferShadowCopies = false;
    bool m_cubeMipNearestQuirk = false;
    bool m_copyRenderTargets = false;
    bool m_rebindOnProgramChange = false;
    bool m_programChanged = false;
    float m_maxAnisotropy = 0;
    uint32_t m_maxBackBufferSize = 0;
    int32_t m_maxCubeSize = 0;
    int32_t m_maxVertexAttribs = 16;
    uint32_t m_compressedFormatMask = 0;
    GLFormatRow m_formatTable[17] = {};
    std::string m_vendor, m_renderer;
    GLStateShadow m_shadow;
    Stage3DGLContext::LockResult m_batchLock;
    bool m_batchOwnerChanged = false;  // the batch's lock saw another owner: the next state resets
};
