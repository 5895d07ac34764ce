#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/GPUResource.h"
#include "core/OpenGLContext.h"
#include "core/Stage3DOverlay.h"
#include "core/videocodec/StageVideoSurface.h"
#include "platform/osx/display/MacDisplayContext.h"

class GLShaderProgram;
class OpenGLFlipChain;
class OpenGLTextureBitBuffer;
class StageVideoSurface;

class OpenGLBitBufferBase;
namespace zvm {
class PlayerTelemetry;
}

// A Stage3D plane of the compositor, drawn above the video planes and below the stage.
class Stage3DPlane : public Stage3DOverlay {
public:
    // Draws the layer's last presented frame: the compositor's context is current and the
    // projection maps window pixels (y down); blending is off.
    virtual void DrawPlane(OpenGLBitBufferBase* compositor) = 0;
    // A frame was presented that the screen does not show yet.
    virtual bool PlaneNeedsRedraw() { return false; }
    // The clear beneath the planes is transparent black instead of the stage colour.
    virtual bool TransparentBackground() { return false; }
    // The compositor lets go of its GL objects (its context current): the plane drops its own.
    virtual void ReleasePlaneGL() {}
    // The compositor goes before the plane: the plane forgets it.
    virtual void CompositorGone() {}
    // The layer renders straight into the window's context, and its own present composes the
    // window's frame.
    virtual bool DirectPresentation() { return false; }
};

// One stage quad: the window rectangle it covers and the stage-buffer rectangle it shows.
struct StageQuad {
    SRECT window;
    SRECT source;
};

// The OpenGL stage compositor. The rasterizer still draws on the CPU into a bit buffer; the
// buffer's unlocks upload what changed into the stage texture, and each present clears the
// window's back buffer, draws the planes beneath the stage (none yet), then the stage texture,
// and swaps. Every GL object holder registers in the compositor's resource list, so that a lost
// context is a ReleaseGL and a new InitContext. A concrete window class gives the context
// operations. Main thread; GL work takes the context lock, the GPU lock and make-current in that
// order, and gives them back in reverse.
class OpenGLBitBufferBase : public MacDisplayContext, public GPUResourceList, public StageVideoView {
public:
    static constexpr int32_t kMaxVideoPlanes = 8;
    static constexpr int32_t kMaxStage3DPlanes = 4;
    static constexpr int32_t kConversionPrograms = 16;

    // A texture the compositor draws with: its pixel order (RGBA upload with a swizzling
    // program, or BGRA), binding on texture unit 0, and the texture coordinates per pixel.
    class GLTexture {
    public:
        static constexpr int32_t kStageTextureKind = 230;
        virtual ~GLTexture() = default;
        // True when the texels hold the canvas's bytes as RGBA (blue and red swapped back by the
        // compositor's swizzle program).
        virtual bool GetPixelOrder() = 0;
        virtual int32_t GetTextureKind() { return kStageTextureKind; }
        // program: use the swizzle program (its sampler set to unit 0).
        virtual void Bind(bool program) = 0;
        virtual void Unbind() = 0;
        virtual void GetTexScale(float* sx, float* sy) = 0;
    };
    // GL enums of the stage texture's target.
    static constexpr uint32_t kTexture2D = 0x0DE1;
    static constexpr uint32_t kTextureRectangle = 0x84F5;

    OpenGLBitBufferBase(View* view, int32_t backingWidth, int32_t backingHeight, const X11Target& target);
    ~OpenGLBitBufferBase() override;

    bool NeedsResize(const DisplaySize& bufferSize, const DisplaySize& backingSize) override;
    void UpdateScreen() override;
    bool IsFlushPending() override { return m_presentPending; }
    void InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    Canvas* CreateOffscreenCanvas(int32_t, int32_t, uint32_t, uint32_t) override { return nullptr; }
    Canvas* CaptureRect(const SRECT& rect, bool fromScreen) override;
    int32_t GetMaxVideoPlanes() override;
    bool SetVideoPlane(int32_t index, StageVideoSurface* plane) override;
    void* GetStage3DPlane(int32_t index) override;
    Stage3DOverlay* GetStage3DOverlay(int32_t index) override;
    // The Stage3D plane of a slot 0-3 (replacing the one there); false for another index.
    bool SetStage3DPlane(int32_t index, Stage3DPlane* plane);
    // Empties the slot when it holds the plane.
    void ClearStage3DPlane(int32_t index, const Stage3DPlane* plane);
    int32_t Stage3DPlaneCount() const { return m_stage3DPlaneCount; }
    bool AnyPlaneNeedsRedraw() override;
    // A new StageVideo surface on this compositor (a flip chain of GL frames), or none when the
    // view does not allow GPU video.
    void* CreateStageVideo() override;
    // The StageVideo surface of plane index, made on first use (the View's layout shows it); none past the
    // planes the view allows.
    StageVideoSurface* StageVideoPlane(int32_t index);

    // The planes' geometry: the stage buffer in window pixels.
    void GetStageRect(int32_t rect[4], int32_t offset[2]) const override;
    bool GetMovieSize(int32_t* width, int32_t* height) const override;
    bool GetDriverInfo(std::string* text) override;
    bool InitContext() override { return InitGL(); }

    // The window class's context operations.
    virtual bool MakeCurrent() = 0;
    virtual bool BeginCurrent(bool makeCurrent) = 0;
    virtual void EndCurrent() = 0;
    virtual void SwapBuffers() = 0;
    virtual bool InitGL();
    // The framebuffer the frame is drawn into (the window's, 0).
    virtual void BindDefaultFramebuffer();
    void PresentBuffers() { SwapBuffers(); }

    uint32_t TextureTarget() const { return m_textureTarget; }
    bool NpotSupported() const { return m_npotSupported; }
    int32_t BackingWidth() const { return m_backingWidth; }
    int32_t BackingHeight() const { return m_backingHeight; }
    // Builds the program that puts blue and red back in place for RGBA uploads; false without
    // shader objects or when a step fails (the texture then goes up as BGRA).
    bool BuildSwizzleProgram();
    uint32_t SwizzleProgram() const { return m_swizzleProgram; }
    int32_t SwizzleSamplerLocation() const { return m_swizzleSamplerLocation; }
    OpenGLContext* GetOpenGLContext() { return &m_context; }
    // The view's player's telemetry, which times the present's steps; none without a player.
    zvm::PlayerTelemetry* Telemetry();
    // The driver's strings as ".platform.gpu.*" metrics while a telemetry session is active.
    void ReportDriverStrings();
    // The current context's extension string holds name as a whole word.
    static bool HasExtension(const char* name);
    // The GL state every frame starts from (also what Stage3D leaves behind is undone).
    static void ResetGLState();
    // The quads that draw the stage for a dirty list: the whole destination for an empty list,
    // nothing for a list that is one empty rectangle, one quad per dirty rectangle at 1:1.
    static std::vector<StageQuad> StageQuads(const std::vector<SRECT>& dirty, const SRECT& source,
                                             const SRECT& destination);

protected:
    // The stage texture to draw (none: nothing of the stage is drawn).
    virtual OpenGLTextureBitBuffer* StageTexture() = 0;
    // The resize of a caller that already holds the GPU lock with the resize kind.
    bool ResizeBacking(const DisplaySize& backingSize);
    void ResetDrawState() {}
    void DeleteSwizzleProgram();
    // The conversion programs' and the plane surfaces' GL objects (made again at their next use).
    void ReleaseProgramObjects();
    // The plane surfaces go (their frames' GL objects with them): before the context does.
    void DestroyPlaneSurfaces();

private:
    // Forwards to the compositor's own context operations.
    class Context final : public OpenGLContext {
    public:
        explicit Context(OpenGLBitBufferBase* owner) : OpenGLContext(owner), m_owner(owner) {}
        bool Lock() override { return m_owner->LockContext(); }
        void Unlock() override { m_owner->UnlockContext(); }
        bool MakeCurrent() override { return m_owner->MakeCurrent(); }
        bool BeginCurrent(bool makeCurrent) override { return m_owner->BeginCurrent(makeCurrent); }
        void EndCurrent() override { m_owner->EndCurrent(); }
        uint32_t GetTextureTarget() override { return m_owner->TextureTarget(); }
        bool HasExtension(const char* name) override { return OpenGLBitBufferBase::HasExtension(name); }
        GPULock* GetGPULock() override { return m_owner->GetGPULock(); }

    private:
        OpenGLBitBufferBase* m_owner;
    };

    void DrawFrame();
    // A StageVideo plane's current frame into its window rectangle.
    // False when the picture source failed or the conversion program cannot be built.
    bool DrawVideoPlane(StageVideoSurface* plane);
    void ReleaseConversionPrograms();
    void DrawStage(const SRECT& source, const SRECT& destination, int32_t origin);
    void SetProjection(int32_t origin);
    void Swap();

protected:
    int32_t m_backingWidth;
    int32_t m_backingHeight;
    bool m_npotSupported = false;
    uint32_t m_textureTarget = kTexture2D;
    // What a read-back reads: the back buffer (GL_BACK) or the framebuffer object's colour.
    uint32_t m_readBuffer = 0x0405;

private:
    Context m_context{this};
    uint32_t m_swizzleProgram = 0;
    uint32_t m_swizzleShader = 0;
    int32_t m_swizzleSamplerLocation = 0;
    StageVideoSurface* m_videoPlanes[kMaxVideoPlanes] = {};
    int32_t m_videoPlaneCount = 0;
    Stage3DPlane* m_stage3DPlanes[kMaxStage3DPlanes] = {};
    int32_t m_stage3DPlaneCount = 0;
    std::unique_ptr<GLShaderProgram> m_conversionPrograms[kConversionPrograms];
    std::unique_ptr<OpenGLFlipChain> m_planeSurfaces[kMaxVideoPlanes];
    int32_t m_resizeFlag = 1;
    bool m_presentPending = false;
};

// The compositor with its stage texture bit buffer.
class OpenGLBitBuffer : public OpenGLBitBufferBase {
public:
    OpenGLBitBuffer(View* view, int32_t width, int32_t height, int32_t backingWidth, int32_t backingHeight,
                    const X11Target& target);
    ~OpenGLBitBuffer() override;

    Canvas* GetStageBuffer() override;
    int32_t IsGPUComposited() override { return 1; }
    // The stage buffer made again at bufferSize (false: none could be made).
    bool Resize(const DisplaySize& bufferSize, const DisplaySize& backingSize) override;
    // The rectangle-target check, InitGL, then the stage buffer's storage and texture.
    bool InitContext() override;
    void ReleaseGL() override;
    // Every registered GL object let go of without destroying the compositor.
    virtual void ReleaseAllGL();
    virtual void* GetVideoContextProvider() { return nullptr; }
    // The platform's hardware H.264 decoder, for a view that allows GPU video; none otherwise
    // (and wherever the platform has no such decoder).
    void* CreateVideoDecoder(int32_t codec, bool hardware) override;

    void ReleaseAllGLResources() override { ReleaseAllGL(); }
    bool RestoreAllGLResources() override;

protected:
    OpenGLTextureBitBuffer* StageTexture() override { return m_stageBuffer.get(); }

private:
    // The player's streams let go of their video surfaces before the GL objects go.
    void ReleasePlayerVideoSurfaces();

    std::unique_ptr<OpenGLTextureBitBuffer> m_stageBuffer;
};
