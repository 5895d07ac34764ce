#include "platform/generic/stage3dgl/Context3DOpenGL.h"

#include <cstdlib>
#include <cstring>

#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/CubeTextureOpenGL.h"
#include "platform/generic/stage3dgl/IndexBufferOpenGL.h"
#include "platform/generic/stage3dgl/ProgramOpenGL.h"
#include "platform/generic/stage3dgl/RectangleTextureOpenGL.h"
#include "platform/generic/stage3dgl/RenderSurfaceOpenGL.h"
#include "platform/generic/stage3dgl/TextureOpenGL.h"
#include "platform/generic/stage3dgl/VertexBufferOpenGL.h"
#include "platform/generic/stage3dgl/VideoTextureOpenGL.h"

namespace {

// clang-format off
const GLFormatRow kGLFormats[17] = {
    {0, 0, 0, 0},
    {1, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE},
    {2, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {3, GL_RG32F, GL_RG, GL_FLOAT},
    {4, GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {5, GL_R32F, GL_RED, GL_FLOAT},
    {6, 0, 0, 0},
    {7, GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {8, 0, 0, 0},
    {9, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {10, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4},
    {11, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {12, 0, 0, 0}, {13, 0, 0, 0}, {14, 0, 0, 0}, {15, 0, 0, 0}, {16, 0, 0, 0},
};
// clang-format on

const char* GLText(GLenum name) {
    const char* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "";
}

// The leading decimal digits of a text (0 without any).
uint32_t LeadingNumber(const char*& p) {
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + uint32_t(*p++ - '0');
    return v;
}

template <class T>
T* Registered(Context3D* context, T* resource) {
    context->RegisterResource(resource);
    return resource;
}

}  // namespace

void GLStateShadow::Reset() {
    for (uint32_t& u : textureUnits) u = 0;
    blendSource = blendDestination = 255;
    cull = 255;
    depthCompare = 255;
    depthPresent = depthWrite = false;
    stencilMode = 4;
    stencilReference = stencilReadMask = stencilWriteMask = 0;
    stencilBack = stencilFront = {};
    colorMask = 0xffff;
    scissor[0] = scissor[2] = 0x4001;
    scissor[1] = scissor[3] = 0;
    viewportWidth = viewportHeight = 0;
    framebuffer = 0;
    program = 0;
    arrayBuffer = elementBuffer = 0;
    for (Attribute& a : attributes) a = {-1, 0, 0, 0, nullptr, 0, 0, 0, 0, 0};
    drawSetUp = false;
}

Context3DOpenGL::Context3DOpenGL(Stage3DGLContext* glContext, int32_t profile)
    : Context3D(profile), m_glContext(glContext) {
    if (!glContext) ZORVEL_ASSERT_FAILED();
    m_shadow.Reset();
    if (m_glContext) m_glContext->AttachContext3D(this);
    m_backBuffer = static_cast<RenderSurfaceOpenGL*>(CreateRenderSurface(1));
    Stage().SetBackBuffer(m_backBuffer);
}

Context3DOpenGL::~Context3DOpenGL() {
    Destroy();
    DetachAllResources();
    {
        Stage3DGPULock lock(m_glContext, kGPUOwnerDestroy, this, kGPULockUnconditional, nullptr);
        Stage().SetBackBuffer(nullptr);
        if (lock.Ok()) {
            Stage().ClearCache();
            delete m_backBuffer;
        } else {
            // Without the GL context its objects cannot be deleted; the surfaces' records still go.
            Stage().ReleaseTargets();
        }
        m_backBuffer = nullptr;
    }
    if (m_glContext) m_glContext->DetachContext3D(this);
}

const GLFormatRow& Context3DOpenGL::FormatRow(int32_t format) const {
    return m_formatTable[format >= 0 && format < 17 ? format : 0];
}

uint32_t Context3DOpenGL::ParseNvidiaVersion(const std::string& version) {
    const size_t at = version.find("NVIDIA-");
    if (at == std::string::npos) return 0;
    const char* p = version.c_str() + at + 7;
    const uint32_t major = LeadingNumber(p);
    if (*p == '.') ++p;
    const uint32_t minor = LeadingNumber(p);
    if (*p == '.') ++p;
    const uint32_t patch = LeadingNumber(p);
    return major << 16 | minor << 8 | patch;
}

Context3DOpenGL::DriverQuirks Context3DOpenGL::QuirksFor(const std::string& vendor, const std::string& renderer,
                                                         const std::string& version, const std::string* deviceModel,
                                                         uint32_t osVersion, int32_t maxCube) {
    auto contains = [](const std::string& s, const char* part) { return s.find(part) != std::string::npos; };
    DriverQuirks q;
    if (renderer == "NVIDIA GeForce 9400M OpenGL Engine" && ParseNvidiaVersion(version) <= 0x070C06) {
        q.useVertexBufferObjects = false;
        PlayerTrace("Warning, disabling VBO as bug workaround.\n");
    }
    if (q.useVertexBufferObjects && contains(vendor, "Qualcomm") && contains(renderer, "Adreno")) {
        q.rebindOnProgramChange = true;
        q.useVertexBufferObjects = false;
    }
    q.maxCubeSize = maxCube < 1024 ? maxCube : 1024;
    if (contains(renderer, "Intel HD Graphics")) {
        const char* p = renderer.size() > 17 ? renderer.c_str() + 17 : "";
        while (*p == ' ') ++p;
        const uint32_t n = LeadingNumber(p);
        const bool applies = n == 3000 ? osVersion < 0x0A0703 : n == 4000 ? osVersion < 0x0A0803 : n <= 4000;
        if (applies) {
            q.maxCubeSize = 512;
            PlayerTrace("Warning, cube texture internal allocations limited to edge size of %d\n", 512);
        }
    }
    const bool imagination = vendor == "Imagination Technologies";
    q.sgx540DetachQuirk = imagination && renderer == "PowerVR SGX 540";
    q.keepBufferShadowCopies =
        (imagination && contains(renderer, "PowerVR")) || (vendor == "Qualcomm" && contains(renderer, "Adreno"));
    if (deviceModel) q.copyRenderTargets = imagination && (*deviceModel == "sholes" || *deviceModel == "mapphone_CDMA");
    q.cubeMipNearestQuirk = q.copyRenderTargets || (imagination && contains(renderer, "PowerVR SGX 543"));
    return q;
}

int32_t Context3DOpenGL::ChooseProfile(int32_t requested, int32_t maxTextureSize, int32_t vertexAttributes,
                                       int32_t fragmentUniformComponents) {
    const bool extended = vertexAttributes >= 16 && fragmentUniformComponents >= 800;
    if (requested == -1) {
        if (maxTextureSize < 2048) return -2;
        if (maxTextureSize < 4096) return 1;
        return extended ? 5 : 4;
    }
    // The texture limit of the profile: 2048 below baselineExtended, else 4096.
    if (maxTextureSize < (requested < 2 ? 2048 : 4096)) return -2;
    if (requested == 5 && !extended) return -2;
    return requested;
}

bool Context3DOpenGL::Init() {
    Stage3DGPULock lock(m_glContext, kGPUOwnerResource, nullptr, kGPULockUnconditional, nullptr);
    if (!lock.Ok()) return false;
    m_vendor = GLText(GL_VENDOR);
    m_renderer = GLText(GL_RENDERER);
    GLint maxTex = 0, attributes = 0, fragmentUniforms = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &fragmentUniforms);
    m_maxVertexAttribs = attributes;
    const int32_t profile = ChooseProfile(Profile(), maxTex, attributes, fragmentUniforms);
    if (profile == -2) return false;
    SetProfile(profile);
    GLint maxCube = 0;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCube);
    // This platform reports no OS version of its own; the Intel rule then takes the older versions.
    std::string model;
    const bool hasModel = m_glContext->GetDeviceModel(model);
    const DriverQuirks q = QuirksFor(m_vendor, m_renderer, GLText(GL_VERSION), hasModel ? &model : nullptr, 0, maxCube);
    ApplyBufferQuirks(q);
    m_maxCubeSize = q.maxCubeSize;
    GLint renderbuffer = 0, viewport[2] = {};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    int64_t limit = maxTex < 16384 ? maxTex : 16384;
    for (GLint v : {renderbuffer, viewport[0], viewport[1]})
        if (v < limit) limit = v;
    if (limit < 2048) return false;
    m_maxBackBufferSize = uint32_t(limit);
    StartRenderThread();
    m_compressedFormatMask = 0;
    if (m_glContext->HasExtension("GL_EXT_texture_compression_s3tc")) m_compressedFormatMask |= 0x11;
    if (m_glContext->HasExtension("GL_EXT_texture_compression_dxt1")) m_compressedFormatMask |= 0x1;
    if (m_glContext->HasExtension("GL_EXT_texture_compression_dxt5")) m_compressedFormatMask |= 0x10;
    m_hasFramebufferObject = m_glContext->HasExtension("GL_EXT_framebuffer_object");
    if (!m_hasFramebufferObject) {
        StopRenderThread();
        return false;
    }
    m_sgx540DetachQuirk = q.sgx540DetachQuirk;
    if (hasModel) m_copyRenderTargets = q.copyRenderTargets;
    m_cubeMipNearestQuirk = m_copyRenderTargets || q.cubeMipNearestQuirk;
    std::memcpy(m_formatTable, kGLFormats, sizeof m_formatTable);
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_maxAnisotropy);
    glGetError();  // a driver without anisotropy leaves an error that is no one's
    return true;
}

void Context3DOpenGL::Present() {
    Context3D::Present();
    Stage3DGPULock lock(m_glContext, kGPUOwnerResource, this, kGPUOwnerDraw, this);
    if (lock.Ok() && m_backBuffer) m_backBuffer->Deactivate();
}

Context3DTexture* Context3DOpenGL::CreateTexture(int32_t width, int32_t height, int32_t format,
                                                 bool optimizeForRenderToTexture, int32_t streamingLevels) {
    return Registered(this,
                      new TextureOpenGL(this, width, height, format, optimizeForRenderToTexture, streamingLevels));
}

Context3DCubeTexture* Context3DOpenGL::CreateCubeTexture(int32_t edge, int32_t format, bool optimizeForRenderToTexture,
                                                         int32_t streamingLevels) {
    return Registered(this, new CubeTextureOpenGL(this, edge, format, optimizeForRenderToTexture, streamingLevels));
}

Context3DRectangleTexture* Context3DOpenGL::CreateRectangleTexture(int32_t width, int32_t height, int32_t format,
                                                                   bool optimizeForRenderToTexture) {
    return Registered(this, new RectangleTextureOpenGL(this, width, height, format, optimizeForRenderToTexture));
}

Context3DProgram* Context3DOpenGL::CreateProgram() { return Registered(this, new ProgramOpenGL(this)); }

Context3DVideoTexture* Context3DOpenGL::CreateVideoTexture() { return Registered(this, new VideoTextureOpenGL(this)); }

Context3DIndexBuffer* Context3DOpenGL::CreateIndexBuffer(int32_t numIndices, int32_t usage) {
    auto* buffer = Registered(this, new IndexBufferOpenGL(this, usage));
    if (!buffer->Allocate(numIndices)) ZORVEL_ASSERT_FAILED();
    return buffer;
}

Context3DVertexBuffer* Context3DOpenGL::CreateVertexBuffer(int32_t numVertices, int32_t data32PerVertex,
                                                           int32_t usage) {
    auto* buffer = Registered(this, new VertexBufferOpenGL(this, usage));
    if (!buffer->Allocate(numVertices, data32PerVertex)) ZORVEL_ASSERT_FAILED();
    return buffer;
}

void Context3DOpenGL::ApplyBufferQuirks(const DriverQuirks& q) {
    m_useVertexBufferObjects = q.useVertexBufferObjects;
    m_rebindOnProgramChange = q.rebindOnProgramChange;
    m_keepBufferShadowCopies = q.keepBufferShadowCopies;
}

void Context3DOpenGL::BeginRenderBatch() {
    if (!m_glContext) return;
    m_batchLock = m_glContext->Lock(kGPUOwnerDraw, this, kGPUOwnerResource, this, false);
    m_batchOwnerChanged |= m_batchLock.ownerChanged;
}

void Context3DOpenGL::EndRenderBatch() {
    if (m_glContext) m_glContext->Unlock(m_batchLock);
}

bool Context3DOpenGL::PresentToDisplay(void* display) {
    if (!m_glContext) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    return m_glContext->PresentBackBuffer(m_backBuffer, display);
}

bool Context3DOpenGL::PresentToBitmap(Canvas* canvas) {
    if (!canvas || !m_glContext) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    Flush();
    return m_glContext->ReadBackBuffer(m_backBuffer, canvas);
}

void Context3DOpenGL::GetDriverInfo(std::string& info) const {
    info += "OpenGL";
    Stage3DGPULock lock(m_glContext, kGPUOwnerResource, this, kGPUOwnerDraw, this);
    if (!lock.Ok()) info += " (Context Failed)";
}

bool Context3DOpenGL::IsDeviceLost() const { return m_glContext && m_glContext->IsDeviceLost(); }

Context3DRenderSurface* Context3DOpenGL::CreateRenderSurface(int32_t primary) {
    return new RenderSurfaceOpenGL(m_glContext, this, primary != 0);
}

bool Context3DOpenGL::ApplyViewport(bool reset) {
    const Context3DRenderState* state = ExecutingState();
    if (!state) return false;
    const bool toBackBuffer = state->colorOutputs[0].texture == nullptr;
    const bool windowRect = toBackBuffer && m_glContext->IsWindowRectMode();
    if (reset && !windowRect) m_shadow.framebuffer = -1;
    bool changed = true;
    Context3DRenderSurface* surface = Stage().SelectSurface(changed);
    if (!surface || !surface->Activate()) return false;
    m_currentSurface = surface;
    const int32_t width = state->activeTarget.width, height = state->activeTarget.height;
    if (windowRect) {
        if (reset || width != m_shadow.viewportWidth || height != m_shadow.viewportHeight)
            glViewport(m_glContext->WindowOriginX(), m_glContext->WindowOriginY(), width, height);
    } else if (width != m_shadow.viewportWidth || height != m_shadow.viewportHeight) {
        glViewport(0, 0, width, height);
    }
    m_shadow.viewportWidth = width;
    m_shadow.viewportHeight = height;
    return true;
}
