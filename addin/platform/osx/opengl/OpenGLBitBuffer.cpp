#define GL_GLEXT_PROTOTYPES 1
#include "platform/osx/opengl/OpenGLBitBuffer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GPULock.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/View.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/MacVDACodec.h"
#include "platform/osx/opengl/GLShaderProgram.h"
#include "platform/osx/opengl/OpenGLFlipChain.h"
#include "platform/osx/opengl/OpenGLStageVideo.h"
#include "platform/osx/opengl/OpenGLTextureBitBuffer.h"
#include "platform/osx/opengl/OpenGLVideoFrame.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int32_t kResizeLockNotHeld = 779;
constexpr int32_t kTextureUnits = 16;
constexpr GLuint kVertexAttributes = 8;
constexpr uint32_t kRgbMask = 0xFFFFFF;

const char* const kSwizzleRectangle =
    "uniform sampler2DRect s0;\nvoid main(void) {\n\tgl_FragColor = texture2DRect(s0, gl_TexCoord[0].xy).bgra;\n}\n";
const char* const kSwizzle2D =
    "uniform sampler2D s0;\nvoid main(void) {\n\tgl_FragColor = texture2D(s0, gl_TexCoord[0].xy).bgra;\n}\n";

bool Overlaps(const SRECT& a, const SRECT& b) {
    return a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax;
}

double Diagonal(const SRECT& r) {
    return std::hypot(static_cast<double>(r.xmax) - r.xmin, static_cast<double>(r.ymax) - r.ymin);
}

// The stage's 0xRRGGBB background, opaque white without a movie.
uint32_t BackgroundOf(View* view) {
    CorePlayer* player = view != nullptr ? view->GetPlayer() : nullptr;
    const ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr;
    return movie != nullptr ? movie->BackgroundColor() & kRgbMask : kRgbMask;
}

}  // namespace

OpenGLBitBufferBase::OpenGLBitBufferBase(View* view, int32_t backingWidth, int32_t backingHeight,
                                         const X11Target& target)
    : MacDisplayContext(view, target), m_backingWidth(backingWidth), m_backingHeight(backingHeight) {}

// The programs' GL objects go with the window class's ReleaseGL, inside its current context.
OpenGLBitBufferBase::~OpenGLBitBufferBase() {
    for (Stage3DPlane*& plane : m_stage3DPlanes) {
        if (plane != nullptr) plane->CompositorGone();
        plane = nullptr;
    }
    m_stage3DPlaneCount = 0;
}

bool OpenGLBitBufferBase::HasExtension(const char* name) {
    return OpenGLContext::ExtensionListHas(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

bool OpenGLBitBufferBase::InitGL() {
    GPULockHolder lock(GetGPULock(), GPULock::kInitGL);
    ResetDrawState();
    m_npotSupported = HasExtension("GL_ARB_texture_non_power_of_two");
    ReportDriverStrings();
    return GPUResourceList::RestoreAllGLResources();
}

void OpenGLBitBufferBase::ReportDriverStrings() {
    struct Metric {
        const char* name;
        GLenum string;  // 0: the compositor's kind, not a driver string
    };
    static constexpr Metric kMetrics[] = {
        {".platform.gpu.kind", 0},
        {".platform.gpu.vendor", GL_VENDOR},
        {".platform.gpu.renderer", GL_RENDERER},
        {".platform.gpu.version", GL_VERSION},
        {".platform.gpu.shadinglanguageversion", GL_SHADING_LANGUAGE_VERSION},
    };
    for (const Metric& metric : kMetrics) {
        // The session is looked up again for each value: a metric handler may end it.
        zvm::PlayerTelemetry* telemetry = Telemetry();
        if (telemetry == nullptr || !telemetry->active) return;
        const char* text = metric.string == 0 ? "opengl" : reinterpret_cast<const char*>(glGetString(metric.string));
        telemetry->WriteStringMetric(metric.name, text != nullptr ? text : "");
    }
}

void OpenGLBitBufferBase::BindDefaultFramebuffer() { glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0); }

bool OpenGLBitBufferBase::NeedsResize(const DisplaySize& bufferSize, const DisplaySize& backingSize) {
    if (backingSize.width != m_backingWidth || backingSize.height != m_backingHeight) return true;
    return MacDisplayContext::NeedsResize(bufferSize, backingSize);
}

bool OpenGLBitBufferBase::ResizeBacking(const DisplaySize& backingSize) {
    ResetDrawState();
    m_backingWidth = backingSize.width;
    m_backingHeight = backingSize.height;
    m_resizeFlag = 1;
    if (!GetGPULock()->IsLocked() || GetGPULock()->Kind() != GPULock::kResize)
        ReportAssertFailure("openglbitmap", kResizeLockNotHeld);
    BindDefaultFramebuffer();
    glViewport(0, 0, m_backingWidth, m_backingHeight);
    return true;
}

void OpenGLBitBufferBase::InvalidateRect(int32_t, int32_t, int32_t, int32_t) {
    // The stage texture already holds the changes (uploaded at the unlock); the present draws it.
    m_presentPending = true;
}

bool OpenGLBitBufferBase::BuildSwizzleProgram() {
    if (m_swizzleProgram != 0) return true;
    if (!HasExtension("GL_ARB_shader_objects")) return false;
    const char* source = m_textureTarget == kTextureRectangle ? kSwizzleRectangle : kSwizzle2D;
    const GLhandleARB shader = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    GLhandleARB program = 0;
    bool built = false;
    if (shader != 0) {
        glShaderSourceARB(shader, 1, &source, nullptr);
        glCompileShaderARB(shader);
        GLint compiled = 0;
        glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
        if (compiled != 0 && glGetError() == GL_NO_ERROR) {
            program = glCreateProgramObjectARB();
            glAttachObjectARB(program, shader);
            glLinkProgramARB(program);
            GLint linked = 0;
            glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
            if (linked != 0) {
                glUseProgramObjectARB(program);
                m_swizzleSamplerLocation = glGetUniformLocationARB(program, "s0");
                glUseProgramObjectARB(0);
                if (glGetError() == GL_NO_ERROR) {
                    glDisable(m_textureTarget);
                    built = true;
                }
            }
        }
    }
    if (!built) {
        if (program != 0) glDeleteObjectARB(program);
        if (shader != 0) glDeleteObjectARB(shader);
        return false;
    }
    m_swizzleShader = shader;
    m_swizzleProgram = program;
    return true;
}

void OpenGLBitBufferBase::DeleteSwizzleProgram() {
    if (m_swizzleProgram != 0) glDeleteObjectARB(m_swizzleProgram);
    if (m_swizzleShader != 0) glDeleteObjectARB(m_swizzleShader);
    m_swizzleProgram = m_swizzleShader = 0;
    m_swizzleSamplerLocation = 0;
}

void OpenGLBitBufferBase::ResetGLState() {
    for (int32_t unit = 0; unit < kTextureUnits; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
    }
    glUseProgramObjectARB(0);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_BLEND);
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glStencilMask(0xFFFFFFFFu);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (GLuint i = 0; i < kVertexAttributes; ++i) glDisableVertexAttribArray(i);
}

std::vector<StageQuad> OpenGLBitBufferBase::StageQuads(const std::vector<SRECT>& dirty, const SRECT& source,
                                                       const SRECT& destination) {
    std::vector<StageQuad> quads;
    const bool oneEmpty = dirty.size() == 1 && SRECT::IsEmpty(dirty[0]);
    if (oneEmpty) return quads;
    if (!dirty.empty() && std::none_of(dirty.begin(), dirty.end(),
                                       [&](const SRECT& r) { return !SRECT::IsEmpty(r) && Overlaps(r, source); }))
        return quads;
    if (Diagonal(source) != Diagonal(destination) || dirty.empty()) {
        quads.push_back(StageQuad{destination, source});
        return quads;
    }
    const int32_t dx = destination.xmin - source.xmin;
    const int32_t dy = destination.ymin - source.ymin;
    for (const SRECT& r : dirty) {
        if (SRECT::IsEmpty(r)) continue;
        const SRECT clipped{std::max(r.xmin, source.xmin), std::min(r.xmax, source.xmax), std::max(r.ymin, source.ymin),
                            std::min(r.ymax, source.ymax)};
        if (clipped.xmin >= clipped.xmax || clipped.ymin >= clipped.ymax) continue;
        quads.push_back(
            StageQuad{SRECT{clipped.xmin + dx, clipped.xmax + dx, clipped.ymin + dy, clipped.ymax + dy}, clipped});
    }
    return quads;
}

void OpenGLBitBufferBase::SetProjection(int32_t origin) {
    glViewport(0, 0, m_backingWidth, m_backingHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, m_backingWidth, origin, origin - m_backingHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

zvm::PlayerTelemetry* OpenGLBitBufferBase::Telemetry() {
    View* view = GetView();
    CorePlayer* player = view != nullptr ? view->GetPlayer() : nullptr;
    return player != nullptr ? player->telemetry : nullptr;
}

void OpenGLBitBufferBase::UpdateScreen() {
    m_presentPending = false;
    // A layer presenting into the window composes this frame itself: nothing is timed here either.
    for (Stage3DPlane* plane : m_stage3DPlanes)
        if (plane != nullptr && plane->DirectPresentation()) {
            ResetDrawState();
            return;
        }
    const zvm::TelemetrySpan span(Telemetry(), ".rend.screen", true);
    if (StageTexture() == nullptr) return;
    if (!LockContext()) return;
    {
        GPULockHolder lock(GetGPULock(), GPULock::kScreenUpdate);
        if (BeginCurrent(true)) {
            ResetGLState();
            DrawFrame();
            EndCurrent();
            Swap();
        }
    }
    UnlockContext();
}

void OpenGLBitBufferBase::Swap() {
    if (!LockContext()) return;
    if (BeginCurrent(true)) {
        const zvm::TelemetrySpan span(Telemetry(), ".rend.gl.swap");
        SwapBuffers();
        EndCurrent();
    }
    UnlockContext();
}

void OpenGLBitBufferBase::DrawFrame() {
    SRECT source, destination, bars[2];
    DisplaySize screen;
    GetLayout(&source, &destination, bars, &screen);
    BindDefaultFramebuffer();
    glDisable(GL_BLEND);
    View* view = GetView();
    const bool planes = m_videoPlaneCount > 0 || m_stage3DPlaneCount > 0;
    const bool transparentStage3D =
        std::any_of(std::begin(m_stage3DPlanes), std::end(m_stage3DPlanes),
                    [](Stage3DPlane* plane) { return plane != nullptr && plane->TransparentBackground(); });
    const bool transparent =
        planes && ((view != nullptr && view->GetRenderMode() == View::kRenderTransparent && !view->IsFullScreen()) ||
                   transparentStage3D);
    if (transparent) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        const uint32_t background = BackgroundOf(view);
        glClearColor(static_cast<float>((background >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((background >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(background & 0xFF) / 255.0f, 1.0f);
    }
    glClear(GL_COLOR_BUFFER_BIT);
    if (planes) {
        SetProjection(screen.height);
        for (StageVideoSurface* plane : m_videoPlanes)
            if (plane != nullptr) DrawVideoPlane(plane);
        for (Stage3DPlane* plane : m_stage3DPlanes) {
            if (plane == nullptr) continue;
            glDisable(GL_BLEND);
            plane->DrawPlane(this);
        }
        // The stage goes over the planes with its premultiplied alpha.
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgramObjectARB(0);
    }
    DrawStage(source, destination, screen.height);
}

bool OpenGLBitBufferBase::DrawVideoPlane(StageVideoSurface* plane) {
    const SRECT destination{plane->dstRect[0], plane->dstRect[1], plane->dstRect[2], plane->dstRect[3]};
    const SRECT source{plane->srcRect[0], plane->srcRect[1], plane->srcRect[2], plane->srcRect[3]};
    if (source.xmin >= source.xmax || source.ymin >= source.ymax || destination.xmin >= destination.xmax ||
        destination.ymin >= destination.ymax)
        return true;
    // Every plane of this compositor is a flip chain, its own picture source.
    auto* pictures = dynamic_cast<VideoPictureSource*>(plane);
    if (pictures == nullptr) return true;
    const int32_t prepared = pictures->PreparePicture(destination, plane->colorMatrix, plane->lumaOffset);
    if (prepared < 0) return false;
    plane->frameReady = false;
    if (prepared == 0) return true;
    OpenGLVideoFrame* frame = pictures->DrawablePicture();
    if (frame == nullptr) {
        pictures->PictureGone();
        return true;
    }
    const int32_t format = frame->Format();
    if (format < 0 || format >= kConversionPrograms) return false;
    std::unique_ptr<GLShaderProgram>& program = m_conversionPrograms[format];
    if (program == nullptr) program = MakeConversionProgram(format, m_textureTarget);
    if (program == nullptr ||
        !DrawVideoFrame(program.get(), frame, plane->colorMatrix, plane->lumaOffset, source, destination))
        return false;
    pictures->PictureDrawn(frame, destination);
    return true;
}

void OpenGLBitBufferBase::ReleaseProgramObjects() {
    for (std::unique_ptr<GLShaderProgram>& program : m_conversionPrograms)
        if (program != nullptr) program->ReleaseGL();
    for (Stage3DPlane* plane : m_stage3DPlanes)
        if (plane != nullptr) plane->ReleasePlaneGL();
    for (std::unique_ptr<OpenGLFlipChain>& chain : m_planeSurfaces)
        if (chain != nullptr) chain->ReleaseGL();
}

void OpenGLBitBufferBase::DestroyPlaneSurfaces() {
    for (int32_t i = 0; i < kMaxVideoPlanes; ++i) {
        if (m_planeSurfaces[i] == nullptr) continue;
        // The layout may have put the chain in any plane, by its depth.
        for (int32_t shown = 0; shown < kMaxVideoPlanes; ++shown)
            if (m_videoPlanes[shown] == m_planeSurfaces[i].get()) SetVideoPlane(shown, nullptr);
        m_planeSurfaces[i].reset();
    }
}

void OpenGLBitBufferBase::DrawStage(const SRECT& source, const SRECT& destination, int32_t origin) {
    OpenGLTextureBitBuffer* stage = StageTexture();
    SetProjection(origin);
    const bool program = m_swizzleProgram != 0 && stage->GetPixelOrder();
    if (program) glUseProgramObjectARB(m_swizzleProgram);
    stage->Bind(program);
    if (program) glUniform1iARB(m_swizzleSamplerLocation, 0);
    // This view keeps no dirty list of its own: the texture holds the whole stage, drawn whole.
    const std::vector<StageQuad> quads = StageQuads({}, source, destination);
    float sx = 1.0f, sy = 1.0f;
    stage->GetTexScale(&sx, &sy);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    for (const StageQuad& q : quads) {
        const auto u0 = static_cast<float>(q.source.xmin) * sx;
        const auto u1 = static_cast<float>(q.source.xmax) * sx;
        const auto v0 = static_cast<float>(q.source.ymin) * sy;
        const auto v1 = static_cast<float>(q.source.ymax) * sy;
        glTexCoord2f(u0, v0);
        glVertex2i(q.window.xmin, q.window.ymin);
        glTexCoord2f(u1, v0);
        glVertex2i(q.window.xmax, q.window.ymin);
        glTexCoord2f(u1, v1);
        glVertex2i(q.window.xmax, q.window.ymax);
        glTexCoord2f(u0, v1);
        glVertex2i(q.window.xmin, q.window.ymax);
    }
    glEnd();
    stage->Unbind();
    if (program) glUseProgramObjectARB(0);
    glDisable(GL_BLEND);
}

Canvas* OpenGLBitBufferBase::CaptureRect(const SRECT& rect, bool fromScreen) {
    if (!fromScreen) return MacDisplayContext::CaptureRect(rect, false);
    const int32_t width = rect.xmax - rect.xmin;
    const int32_t height = rect.ymax - rect.ymin;
    Canvas* stage = GetStageBuffer();
    if (width <= 0 || height <= 0 || stage == nullptr || !LockContext()) return nullptr;
    ReadbackCanvas* canvas = nullptr;
    {
        GPULockHolder lock(GetGPULock(), GPULock::kReadBack);
        if (BeginCurrent(true)) {
            canvas = new ReadbackCanvas(GetView(), width, height);
            if (canvas->LockBits()) {
                BindDefaultFramebuffer();
                glReadBuffer(m_readBuffer);
                glPixelStorei(GL_PACK_ALIGNMENT, 4);
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glPixelStorei(GL_PACK_SKIP_ROWS, 0);
                glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
                glReadPixels(rect.xmin, stage->CanvasHeight() - rect.ymax, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                             canvas->Storage());
                canvas->UnlockBits(false);
            } else {
                delete canvas;
                canvas = nullptr;
            }
            EndCurrent();
        }
    }
    UnlockContext();
    return canvas;
}

bool OpenGLBitBufferBase::GetDriverInfo(std::string* text) {
    if (!LockContext()) return false;
    bool done = false;
    {
        GPULockHolder lock(GetGPULock(), GPULock::kDriverInfo);
        if (BeginCurrent(true)) {
            const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
            text->append(renderer != nullptr ? renderer : "").append(",").append(version != nullptr ? version : "");
            EndCurrent();
            done = true;
        }
    }
    UnlockContext();
    return done;
}

bool OpenGLBitBufferBase::AnyPlaneNeedsRedraw() {
    for (StageVideoSurface* plane : m_videoPlanes)
        if (plane != nullptr && plane->frameReady) return true;
    for (Stage3DPlane* plane : m_stage3DPlanes)
        if (plane != nullptr && plane->PlaneNeedsRedraw()) return true;
    return false;
}

void* OpenGLBitBufferBase::CreateStageVideo() {
    if (GetMaxVideoPlanes() == 0) return nullptr;
    return static_cast<OpenGLFlipChain*>(new OpenGLStageVideo(this, GetOpenGLContext(), this));
}

StageVideoSurface* OpenGLBitBufferBase::StageVideoPlane(int32_t index) {
    if (index < 0 || index >= GetMaxVideoPlanes()) return nullptr;
    // The View's layout hands the chain to a plane, in depth order, once it is shown.
    if (m_planeSurfaces[index] == nullptr)
        m_planeSurfaces[index].reset(static_cast<OpenGLFlipChain*>(CreateStageVideo()));
    return m_planeSurfaces[index].get();
}

void OpenGLBitBufferBase::GetStageRect(int32_t rect[4], int32_t offset[2]) const {
    Canvas* stage = const_cast<OpenGLBitBufferBase*>(this)->GetStageBuffer();
    rect[0] = 0;
    rect[1] = stage != nullptr ? stage->CanvasWidth() : 0;
    rect[2] = 0;
    rect[3] = stage != nullptr ? stage->CanvasHeight() : 0;
    offset[0] = offset[1] = 0;
}

bool OpenGLBitBufferBase::GetMovieSize(int32_t* width, int32_t* height) const {
    Canvas* stage = const_cast<OpenGLBitBufferBase*>(this)->GetStageBuffer();
    if (stage == nullptr) return false;
    *width = stage->CanvasWidth();
    *height = stage->CanvasHeight();
    return true;
}

int32_t OpenGLBitBufferBase::GetMaxVideoPlanes() {
    View* view = GetView();
    return view != nullptr && view->AllowsGpuVideo() ? kMaxVideoPlanes : 0;
}

bool OpenGLBitBufferBase::SetVideoPlane(int32_t index, StageVideoSurface* plane) {
    if (index < 0 || index >= kMaxVideoPlanes) return false;
    m_videoPlanes[index] = plane;
    m_videoPlaneCount = static_cast<int32_t>(std::count_if(std::begin(m_videoPlanes), std::end(m_videoPlanes),
                                                           [](StageVideoSurface* p) { return p != nullptr; }));
    return true;
}

void* OpenGLBitBufferBase::GetStage3DPlane(int32_t index) { return GetStage3DOverlay(index); }

Stage3DOverlay* OpenGLBitBufferBase::GetStage3DOverlay(int32_t index) {
    return index >= 0 && index < kMaxStage3DPlanes ? m_stage3DPlanes[index] : nullptr;
}

bool OpenGLBitBufferBase::SetStage3DPlane(int32_t index, Stage3DPlane* plane) {
    if (index < 0 || index >= kMaxStage3DPlanes) return false;
    if (m_stage3DPlanes[index] == nullptr && plane != nullptr) ++m_stage3DPlaneCount;
    if (m_stage3DPlanes[index] != nullptr && plane == nullptr) --m_stage3DPlaneCount;
    m_stage3DPlanes[index] = plane;
    return true;
}

void OpenGLBitBufferBase::ClearStage3DPlane(int32_t index, const Stage3DPlane* plane) {
    if (index >= 0 && index < kMaxStage3DPlanes && m_stage3DPlanes[index] == plane && plane != nullptr)
        SetStage3DPlane(index, nullptr);
}

// --- OpenGLBitBuffer -----------------------------------------------------------------------------

OpenGLBitBuffer::OpenGLBitBuffer(View* view, int32_t width, int32_t height, int32_t backingWidth, int32_t backingHeight,
                                 const X11Target& target)
    : OpenGLBitBufferBase(view, backingWidth, backingHeight, target),
      m_stageBuffer(std::make_unique<OpenGLTextureBitBuffer>(this, view, width, height)) {}

OpenGLBitBuffer::~OpenGLBitBuffer() {
    ReleasePlayerVideoSurfaces();
    ResetDrawState();
    m_stageBuffer.reset();
}

void OpenGLBitBuffer::ReleasePlayerVideoSurfaces() {
    View* view = GetView();
    if (CorePlayer* player = view != nullptr ? view->GetPlayer() : nullptr) player->ReleaseGPUSurfaces();
}

void* OpenGLBitBuffer::CreateVideoDecoder(int32_t codec, bool hardware) {
    constexpr int32_t kH264 = 7;
    View* view = GetView();
    if (view == nullptr || !view->AllowsGpuVideo() || codec != kH264 || !hardware) return nullptr;
    return MacVDACodec::Create(MacVDACodec::kVideo);
}

Canvas* OpenGLBitBuffer::GetStageBuffer() { return m_stageBuffer.get(); }

bool OpenGLBitBuffer::InitContext() {
    if (HasExtension("GL_ARB_texture_rectangle")) m_textureTarget = kTextureRectangle;
    if (!InitGL()) return false;
    return m_stageBuffer->AllocateBits();
}

bool OpenGLBitBuffer::RestoreAllGLResources() {
    if (HasExtension("GL_ARB_texture_rectangle")) m_textureTarget = kTextureRectangle;
    return InitGL() && m_stageBuffer->CreateTexture();
}

bool OpenGLBitBuffer::Resize(const DisplaySize& bufferSize, const DisplaySize& backingSize) {
    if (!LockContext()) return false;
    bool resized = false;
    {
        GPULockHolder lock(GetGPULock(), GPULock::kResize);
        if (BeginCurrent(true)) {
            m_stageBuffer.reset();
            m_stageBuffer =
                std::make_unique<OpenGLTextureBitBuffer>(this, GetView(), bufferSize.width, bufferSize.height);
            resized = m_stageBuffer->AllocateBits() && ResizeBacking(backingSize);
            EndCurrent();
        }
    }
    UnlockContext();
    return resized;
}

void OpenGLBitBuffer::ReleaseAllGL() {
    ReleasePlayerVideoSurfaces();
    ResetDrawState();
    if (m_stageBuffer != nullptr) m_stageBuffer->ReleaseTexture();
    GPUResourceList::ReleaseAllGLResources();
}

void OpenGLBitBuffer::ReleaseGL() {
    if (m_stageBuffer != nullptr) m_stageBuffer->ReleaseBits();
    ReleaseAllGL();
    ReleaseProgramObjects();
    DeleteSwizzleProgram();
    GPUResourceList::ReleaseAllGLResources();
}
