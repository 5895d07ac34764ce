// Context3D's, IndexBuffer3D's, VertexBuffer3D's and Program3D's natives over the Stage3D core.
// Script errors leave by longjmp: nothing with a destructor is alive across a check that throws,
// so every check runs before a copy of script data is made.
#include "zvmglue/display3D/Context3DGlue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Bitmap3D/Context3D.h"
#include "core/Bitmap3D/Context3DNULL.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "core/Bitmap3D/ShaderErrorContext.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/sobject/DisplayList.h"
#include "core/telemetry/TelemetrySession.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/memory/GC.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/display3D/Context3DScriptSupport.h"
#include "zvmglue/display3D/Stage3DGlue.h"
#include "zvmglue/display3D/Stage3DTelemetry.h"
#include "zvmglue/display3D/TextureGlue.h"
#include "zvmglue/geometry/Matrix3DGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

using namespace display3d;

constexpr int32_t kNegativeArgument = 2004;
constexpr int32_t kOutOfRange = 3669, kTooLarge = 3670, kZeroSize = 3671, kNoBuffer = 3672;
constexpr int32_t kFixedDepth = 3709, kFailedDraw = 3710, kBadWidth = 3780, kBadHeight = 3781;
constexpr int32_t kShareableProgram = 3735, kEmptyProgram = 3615, kBigEndianProgram = 3612;
// Resource kinds of the context's accounting.
constexpr int32_t kKindProgram = 4, kKindIndexBuffer = 5, kKindVertexBuffer = 6;
constexpr int32_t kMaxIndices = 0xF0000, kMaxVertices = 65535, kMaxDwordsPerVertex = 64;

Context3DSource g_source = nullptr;
// Set while a Stage3D layer makes its context's script object: the constructor takes no context.
bool g_constructingForStage3D = false;

constexpr Entry kStreamFormats[] = {{"float1", 16}, {"float2", 32}, {"float3", 48}, {"float4", 64},
                                    {"rgba", 65},   {"bytes4", 65}, {nullptr, 0}};
constexpr Entry kProgramTypes[] = {{"vertex", 0}, {"fragment", 1}, {nullptr, 0}};
constexpr Entry kBufferUsages[] = {{"staticDraw", 0}, {"dynamicDraw", 1}, {nullptr, 0}};
constexpr Entry kFaces[] = {{"none", 0}, {"front", 1}, {"back", 2}, {"frontAndBack", 3}, {nullptr, 0}};
constexpr Entry kCompareModes[] = {{"always", 0},       {"never", 1},   {"less", 2},     {"lessEqual", 3}, {"equal", 4},
                                   {"greaterEqual", 5}, {"greater", 6}, {"notEqual", 7}, {nullptr, 0}};
constexpr Entry kStencilActions[] = {
    {"keep", 0},   {"zero", 1},          {"incrementSaturate", 2}, {"decrementSaturate", 3},
    {"invert", 4}, {"incrementWrap", 5}, {"decrementWrap", 6},     {"set", 7},
    {nullptr, 0}};
constexpr Entry kWrapModes[] = {
    {"repeat", 1}, {"clamp", 0}, {"clamp_u_repeat_v", 2}, {"repeat_u_clamp_v", 3}, {nullptr, 0}};
constexpr Entry kFilters[] = {{"nearest", 0},       {"linear", 1},         {"anisotropic2x", 2}, {"anisotropic4x", 3},
                              {"anisotropic8x", 4}, {"anisotropic16x", 5}, {nullptr, 0}};
constexpr Entry kMipFilters[] = {{"mipnone", 0}, {"mipnearest", 1}, {"miplinear", 2}, {nullptr, 0}};
constexpr Entry kBlendFactors[] = {{"zero", 0},
                                   {"one", 1},
                                   {"sourceColor", 2},
                                   {"sourceAlpha", 3},
                                   {"oneMinusSourceAlpha", 4},
                                   {"oneMinusSourceColor", 5},
                                   {"destinationColor", 6},
                                   {"destinationAlpha", 7},
                                   {"oneMinusDestinationAlpha", 8},
                                   {"oneMinusDestinationColor", 9},
                                   {nullptr, 0}};
constexpr const char* kProfileNames[] = {"baselineConstrained", "baseline", "baselineExtended",
                                         "standardConstrained", "standard", "standardExtended"};

Context3DObject* ContextOf(ScriptObject* self) { return reinterpret_cast<Context3DObject*>(self); }
Resource3DObject* ResourceOf(ScriptObject* self) { return reinterpret_cast<Resource3DObject*>(self); }
ByteArrayData& BytesOf(ScriptObject* bytes) { return reinterpret_cast<ByteArrayObject*>(bytes)->data(); }

// A disposed context ignores clears, draws and presents, unless it checks errors.
bool FrameContext(ZvmCore* core, ScriptObject* self) {
    Context3DObject* object = ContextOf(self);
    if (!object->disposed() && object->context() != nullptr) return true;
    if (object->enableErrorChecking) Top(core)->throwError(kDisposed);
    return false;
}

// A failed immediate clear or draw: the state validation names the fault, else Error 3710.
void ExplainFailure(ZvmCore* core, Context3D* context) {
    ScriptContext3DToplevel toplevel(core);
    Context3DRenderState state = context->RecordingState();
    context->ValidateDraw(state, &toplevel);
    Top(core)->throwError(kFailedDraw);
}

// A buffer resource that may still be written: none (disposed object) answers null; a resource
// whose context went raises Error 3694.
template <class Buffer>
Buffer* WritableBuffer(ZvmCore* core, ScriptObject* self) {
    Context3DResource* resource = ResourceOf(self)->resource();
    if (resource == nullptr) return nullptr;
    if (resource->Owner() == nullptr) Top(core)->throwError(kDisposed);
    return static_cast<Buffer*>(resource);
}

}  // namespace

void SetContext3DSource(Context3DSource source) { g_source = source; }

Context3DObject* NewStageContext3DObject(ZvmCore* core) {
    g_constructingForStage3D = true;
    auto* object = NewObject<Context3DObject>(core, zvmglue::kContext3DClassId);
    g_constructingForStage3D = false;
    return object;
}

namespace {

Stage3DObject* LayerOf(ScriptObject* self) {
    ZvmObject* layer = ContextOf(self)->stage3D();
    return layer != nullptr ? static_cast<Stage3DObject*>(layer) : nullptr;
}

}  // namespace

Context3D* display3d::LiveContext(ZvmCore* core, ScriptObject* self) {
    Context3DObject* object = ContextOf(self);
    if (object->disposed() || object->context() == nullptr) Top(core)->throwError(kDisposed);
    return object->context();
}

Context3DObject::Context3DObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}

Context3DObject::~Context3DObject() {
    m_pendingUploads.clear();
    m_context.reset();
}

void Context3DObject::AddPendingUpload(TextureBaseObject* texture) {
    for (const auto& pending : m_pendingUploads)
        if (pending->texture() == texture) return;
    m_pendingUploads.push_back(std::make_unique<PendingTextureUpload>(texture));
    // No layer polls a context that script made itself: the stage's idle step does.
    if (m_stage3D == nullptr)
        if (StageObject* stage = host() != nullptr ? host()->GetStage() : nullptr) stage->WatchStandaloneContext(this);
}

void Context3DObject::PollPendingUploads() {
    // A completion's listener may start another upload: the list is walked by index.
    for (size_t i = 0; i < m_pendingUploads.size();) {
        if (!m_pendingUploads[i]->texture()->CompleteAsyncUpload()) {
            ++i;
            continue;
        }
        m_pendingUploads.erase(m_pendingUploads.begin() + std::ptrdiff_t(i));
    }
}

void Context3DObject::SetContext(Context3D* context, const uint64_t* compatFlags) {
    if (m_context) {
        PlayerTrace("Context3D: a second context replaces the first");
        m_context.reset();
    }
    m_context.reset(context);
    if (m_context) m_context->SetCompatFlags(compatFlags);
}

void Context3DObject::Dispose() {
    // A decode still running for this context is waited for and its buffers go; nothing of it is
    // uploaded or reported afterwards.
    for (const auto& pending : m_pendingUploads) pending->texture()->StopUpload();
    if (m_context) {
        m_context->Flush();
        m_disposed = true;
        m_context.reset();
    }
    m_disposed = true;
    // What stays answers as no context at all: no profile, and every call goes nowhere.
    auto* invalid = new Context3DNULL(Context3DNULL::kModeInvalid, -1);
    m_context.reset(invalid);
    if (!invalid->Init()) Top(core())->throwError(kFailedDraw);
}

Context3DClass::Context3DClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* Context3DClass::create(VTable* cvtable) { return createNative<Context3DClass>(cvtable); }
ZvmObject* Context3DClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<Context3DObject>(cls); }

Resource3DObject::~Resource3DObject() { Drop(false); }

void Resource3DObject::SendCollectedDispose(int32_t disposeCall) {
    // While the engine or the collector goes, the player and its session may be gone already.
    if (m_resource == nullptr) return;
    zvm::GC* gc = zvm::GC::GetGC(this);
    // An engine that is not a player's (a bare script engine) has no session to tell.
    auto* engine = dynamic_cast<PlayerZvmCore*>(static_cast<ZvmCore*>(gc->engine()));
    if (gc->isDestroying() || engine == nullptr || engine->tearingDown()) return;
    SendContext3DCall(engine, Context3DCall(disposeCall), {CallField::Id(this), CallField::Bool(true)});
}

IndexBuffer3DObject::~IndexBuffer3DObject() { SendCollectedDispose(kCallIndexBufferDispose); }
VertexBuffer3DObject::~VertexBuffer3DObject() { SendCollectedDispose(kCallVertexBufferDispose); }
Program3DObject::~Program3DObject() { SendCollectedDispose(kCallProgramDispose); }

void Resource3DObject::Attach(Context3DResource* resource) {
    if (m_resource != nullptr) PlayerTrace("Context3D: a resource object was initialised twice");
    m_resource = resource;
}

// The back-end gives the resource's reservation back when its storage goes, once.
void Resource3DObject::Drop(bool wait) {
    if (m_resource == nullptr) return;
    Context3DResource* resource = m_resource;
    m_resource = nullptr;
    if (wait) resource->SyncForWrite();
    resource->Release();
}

namespace {

// What the driver text of a layer's context adds: the embedding, or in the gpu and direct modes
// the profile (none for baseline).
const char* DriverInfoSuffix(int32_t renderMode, int32_t profile) {
    static const char* const kProfileSuffixes[6] = {
        " (Baseline Constrained)", "", " (Baseline Extended)", " (Standard Constrained)", " (Standard)",
        " (Standard Extended)"};
    if (renderMode == View::kRenderGpu || renderMode == View::kRenderDirect) {
        if (profile >= 0 && profile < 6) return kProfileSuffixes[profile];
        PlayerTrace("Context3D: driver text for profile %d\n", profile);
        return "";
    }
    return renderMode >= 0 && renderMode <= 5 ? " (Embedded)" : "";
}

}  // namespace

const std::string& Context3DObject::DriverInfo() {
    const int32_t state = disposed() || context() == nullptr ? 2 : 1;
    if (driverInfoState != state) {
        driverInfoState = state;
        driverInfoText.clear();
        if (state == 1) {
            context()->GetDriverInfo(driverInfoText);
            if (auto* layer = stage3D() != nullptr ? Stage3DObject::FromObject(stage3D()) : nullptr)
                driverInfoText += DriverInfoSuffix(layer->GetViewRenderMode(), context()->Profile());
        } else {
            driverInfoText = "Disposed";
        }
    }
    return driverInfoText;
}

void Context3DObject::ReportDriverInfo() {
    // The text depends on the layer, which the context only now knows.
    driverInfoState = 0;
    TelemetrySession* session = PlayerCoreOf(core())->telemetrySession();
    if (session != nullptr && session->active()) session->WriteValue(".platform.3d.driverinfo", DriverInfo().c_str());
}

namespace zvmglue {

bool Context3D_getSupportsVideoTexture(ZvmCore*, ScriptObject*) { return true; }

void Context3D_attach(ZvmCore* core, ScriptObject* self) {
    if (g_constructingForStage3D) return;
    Context3D* context = g_source != nullptr ? g_source(-1) : nullptr;
    if (context == nullptr) context = new Context3DNULL(Context3DNULL::kModeEmpty, 1);  // baseline
    if (!context->Init()) {
        delete context;
        context = new Context3DNULL(Context3DNULL::kModeInvalid, 1);
        context->Init();
    }
    ContextOf(self)->SetContext(context, nullptr);
    (void)core;
}

String* Context3D_getDriverInfo(ZvmCore* core, ScriptObject* self) {
    const std::string& text = ContextOf(self)->DriverInfo();
    return core->newStringUTF8(text.data(), int32_t(text.size()));
}

String* Context3D_getProfile(ZvmCore* core, ScriptObject* self) {
    Context3D* context = ContextOf(self)->context();
    const int32_t profile = context != nullptr ? context->Profile() : -1;
    if (profile < 0 || profile > 5) return nullptr;
    return core->internConstantString(kProfileNames[profile]);
}

double Context3D_getTotalGPUMemory(ZvmCore*, ScriptObject* self) {
    Context3D* context = ContextOf(self)->context();
    return context != nullptr ? context->GetTotalGPUMemory() : 0;
}

bool Context3D_getEnableErrorChecking(ZvmCore*, ScriptObject* self) { return ContextOf(self)->enableErrorChecking; }
void Context3D_setEnableErrorChecking(ZvmCore*, ScriptObject* self, bool value) {
    ContextOf(self)->enableErrorChecking = value;
}

int32_t Context3D_getBackBufferWidth(ZvmCore*, ScriptObject* self) {
    Context3DObject* object = ContextOf(self);
    if (object->disposed() || !object->backBufferConfigured) return 0;
    return int32_t(object->context()->GetBackBufferWidth());
}
int32_t Context3D_getBackBufferHeight(ZvmCore*, ScriptObject* self) {
    Context3DObject* object = ContextOf(self);
    if (object->disposed() || !object->backBufferConfigured) return 0;
    return int32_t(object->context()->GetBackBufferHeight());
}
int32_t Context3D_getMaxBackBufferWidth(ZvmCore*, ScriptObject* self) {
    return int32_t(ContextOf(self)->context()->GetMaxBackBufferWidth());
}
int32_t Context3D_getMaxBackBufferHeight(ZvmCore*, ScriptObject* self) {
    return int32_t(ContextOf(self)->context()->GetMaxBackBufferHeight());
}
void Context3D_setMaxBackBufferWidth(ZvmCore*, ScriptObject* self, int32_t value) {
    Context3DObject* object = ContextOf(self);
    // The maximum never goes below what the script asked for (before any display scaling).
    if (object->backBufferConfigured && !object->disposed() && object->backBufferSettings)
        value = std::max(value, object->backBufferSettings->width);
    object->context()->SetMaxBackBufferWidth(uint32_t(std::max(value, 0)));
}
void Context3D_setMaxBackBufferHeight(ZvmCore*, ScriptObject* self, int32_t value) {
    Context3DObject* object = ContextOf(self);
    if (object->backBufferConfigured && !object->disposed() && object->backBufferSettings)
        value = std::max(value, object->backBufferSettings->height);
    object->context()->SetMaxBackBufferHeight(uint32_t(std::max(value, 0)));
}

namespace {

// The factors of a back-buffer request on a stage whose display has the player's factors: the
// contents factor when asked for, the zoom factor when asked for, kept so that the scaled size
// stays within [32, maximum].
void ScaleBackBuffer(ScaleFactorSet& factors, const ScaleFactorSet& player, int32_t width, int32_t height,
                     float maxWidth, float maxHeight, bool contents, bool zoom) {
    if (contents) factors.Set(ScaleFactorSet::kContentsScale, player.Get(ScaleFactorSet::kContentsScale));
    if (!zoom) return;
    const auto scaled = [&](int32_t side) { return float(factors.Scale(side)); };
    const float w1 = scaled(width), h1 = scaled(height);
    if (factors.Get(ScaleFactorSet::kBrowserZoom) >= 1.0f && (w1 > maxWidth || h1 > maxHeight)) {
        factors.Set(ScaleFactorSet::kBrowserZoom, 1.0f);
        factors.Set(ScaleFactorSet::kContentsScale, w1 < h1 ? maxHeight / float(height) : maxWidth / float(width));
        return;
    }
    factors.Set(ScaleFactorSet::kBrowserZoom, player.Get(ScaleFactorSet::kBrowserZoom));
    const float w2 = scaled(width), h2 = scaled(height);
    if (w2 > maxWidth || h2 > maxHeight)
        factors.Set(ScaleFactorSet::kBrowserZoom, w2 < h2 ? maxHeight / h1 : maxWidth / w1);
    else if (w2 < 32.0f || h2 < 32.0f)
        factors.Set(ScaleFactorSet::kBrowserZoom, h2 < w2 ? 32.0f / h1 : 32.0f / w1);
}

}  // namespace

void Context3D_configureBackBuffer(ZvmCore* core, ScriptObject* self, int32_t width, int32_t height, int32_t antiAlias,
                                   bool enableDepthAndStencil, bool useContentsScale, bool useBrowserZoom) {
    CorePlayer* fixing = PlayerCoreOf(core)->player();
    if (fixing != nullptr && !fixing->CheckDepthAndStencil(enableDepthAndStencil)) Top(core)->throwError(kFixedDepth);
    antiAlias = std::clamp(antiAlias, 0, 8);
    Context3D* context = LiveContext(core, self);
    Context3DObject* object = ContextOf(self);
    context->Flush();
    if (!object->backBufferSettings) object->backBufferSettings = std::make_unique<BackBufferSettings>();
    *object->backBufferSettings = {width, height, antiAlias, enableDepthAndStencil, useContentsScale, useBrowserZoom};
    object->scaleFactors = ScaleFactorSet();
    CorePlayer* player = PlayerCoreOf(core)->player();
    // Only a layer on a stage with a display has the display's factors; a request past the maxima is
    // refused as asked.
    DisplayList* display = player != nullptr && LayerOf(self) != nullptr ? player->GetDisplayList() : nullptr;
    const uint32_t maxWidth = context->GetMaxBackBufferWidth(), maxHeight = context->GetMaxBackBufferHeight();
    if (display != nullptr && (useContentsScale || useBrowserZoom) && width <= int64_t(maxWidth) &&
        height <= int64_t(maxHeight)) {
        ScaleBackBuffer(object->scaleFactors, display->m_scaleFactors, width, height, float(maxWidth), float(maxHeight),
                        useContentsScale, useBrowserZoom);
        width = object->scaleFactors.Scale(width);
        height = object->scaleFactors.Scale(height);
    }
    const float scale[3] = {object->scaleFactors.Get(0), object->scaleFactors.Get(1), object->scaleFactors.Get(2)};
    object->backBufferConfigured = context->ConfigureBackBuffer(width, height, antiAlias, enableDepthAndStencil, scale);
    SendContext3DCall(core, kCallConfigureBackBuffer,
                      {CallField::Int(width), CallField::Int(height), CallField::Int(antiAlias),
                       CallField::Bool(enableDepthAndStencil)});
    // The layer shows what the core now holds, a refused request (no back buffer) too.
    if (Stage3DObject* layer = LayerOf(self)) layer->OnBackBufferChanged();
    // Content of version 30 on learns which side is out of range, and the range.
    if (player != nullptr && player->GetCurrentDwzVersion() >= 30) {
        const bool widthValid = context->IsBackBufferWidthSupported(uint32_t(width));
        const bool heightValid = context->IsBackBufferHeightSupported(uint32_t(height));
        if (!widthValid || !heightValid) {
            const uint32_t maximum = widthValid ? context->GetMaxBackBufferHeight() : context->GetMaxBackBufferWidth();
            char text[16];
            std::snprintf(text, sizeof text, "%u", maximum);
            Top(core)->throwErrorOfClass(Toplevel::kErrorClassIndex, widthValid ? kBadHeight : kBadWidth,
                                         core->newStringLatin1("32"), core->newStringLatin1(text));
        }
    }
    if (!object->backBufferConfigured) Top(core)->throwError(kOutOfRange);
}

void Context3D_clear(ZvmCore* core, ScriptObject* self, double red, double green, double blue, double alpha,
                     double depth, uint32_t stencil, uint32_t mask) {
    if (!FrameContext(core, self)) return;
    Context3D* context = ContextOf(self)->context();
    const bool immediate = ContextOf(self)->enableErrorChecking;
    const float clampedDepth = float(std::clamp(depth, 0.0, 1.0));
    SendContext3DCall(core, kCallClear,
                      {CallField::Double(red), CallField::Double(green), CallField::Double(blue),
                       CallField::Double(alpha), CallField::Double(std::clamp(depth, 0.0, 1.0)),
                       CallField::Uint(std::min(stencil, 255u)), CallField::Uint(mask)});
    if (!context->Clear(uint8_t(std::min(stencil, 255u)), uint8_t(mask), immediate, float(red), float(green),
                        float(blue), float(alpha), clampedDepth) &&
        immediate)
        ExplainFailure(core, context);
}

void Context3D_drawTriangles(ZvmCore* core, ScriptObject* self, ScriptObject* indexBuffer, int32_t firstIndex,
                             int32_t numTriangles) {
    if (!FrameContext(core, self)) return;
    CheckNull(core, indexBuffer, "indexBuffer");
    Context3D* context = ContextOf(self)->context();
    const bool immediate = ContextOf(self)->enableErrorChecking;
    if (!context->CountDrawCall()) {
        if (immediate) Top(core)->throwError(3690);
        return;
    }
    auto* buffer = static_cast<Context3DIndexBuffer*>(ResourceOf(indexBuffer)->resource());
    if (numTriangles == -1 && buffer != nullptr) numTriangles = buffer->m_numIndices / 3;
    SendContext3DCall(core, kCallDrawTriangles,
                      {CallField::Id(indexBuffer), CallField::Int(firstIndex), CallField::Int(numTriangles)});
    if (!context->DrawTriangles(buffer, numTriangles, firstIndex, immediate) && immediate)
        ExplainFailure(core, context);
}

void Context3D_present(ZvmCore* core, ScriptObject* self) {
    if (!FrameContext(core, self)) return;
    ScriptContext3DToplevel toplevel(core);
    bool firstClearedPresent = false;
    Context3D* context = ContextOf(self)->context();
    context->ReportResourceTelemetry(PlayerCoreOf(core)->playerTelemetry());
    context->BasePresentNotify(ContextOf(self)->enableErrorChecking, &toplevel, firstClearedPresent);
    SendContext3DCall(core, kCallPresent, {});
    if (Stage3DObject* layer = LayerOf(self)) layer->PresentToStage(context, firstClearedPresent);
}

void Context3D_drawToBitmapData(ZvmCore* core, ScriptObject* self, ScriptObject* destination) {
    Context3D* context = LiveContext(core, self);
    context->Flush();
    CheckNull(core, destination, "destination");
    if (context->GetBackBufferWidth() == 0 || context->GetBackBufferHeight() == 0) return;
    BitmapDataObject* bitmap = BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(destination));
    PixelCanvas* canvas = bitmap->CheckValid();
    ScriptContext3DToplevel toplevel(core);
    if (!context->ValidateReadback(&toplevel)) return;
    if (!canvas->LockBits()) {
        PlayerTrace("Context3D: the destination's pixels could not be locked");
        return;
    }
    if (context->PresentToBitmap(canvas)) {
        const int32_t w = std::min(canvas->CanvasWidth(), int32_t(context->GetBackBufferWidth()));
        const int32_t h = std::min(canvas->CanvasHeight(), int32_t(context->GetBackBufferHeight()));
        const int32_t rowBytes = canvas->GetRowBytes();
        // Premultiplied pixels never have a colour above their alpha; the row walk stays in the row.
        const int32_t columns = std::min(w, rowBytes / 4);
        if (columns < w) PlayerTrace("Context3D: the destination's rows are shorter than the back buffer");
        uint8_t* bits = canvas->GetBits();
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* pixel = bits + size_t(y) * size_t(rowBytes);
            for (int32_t x = 0; x < columns; ++x, pixel += 4)
                pixel[3] = std::max({pixel[0], pixel[1], pixel[2], pixel[3]});
        }
        bitmap->bitmap()->InvalidateRect(MakeRect(0, 0, w, h));
    } else {
        PlayerTrace("Context3D: the back buffer could not be copied");
    }
    canvas->UnlockBits();
    context->ResetDrawCallCount();
    SendContext3DCall(core, kCallDrawToBitmapData, {});
}

void Context3D_dispose(ZvmCore*, ScriptObject* self, bool askForNewContext) {
    const bool live = !ContextOf(self)->disposed();
    ContextOf(self)->Dispose();
    if (Stage3DObject* layer = LayerOf(self); layer != nullptr && live) layer->OnContextDisposed(askForNewContext);
}

void Context3D_setProgram(ZvmCore* core, ScriptObject* self, ScriptObject* program) {
    Context3DResource* resource = program != nullptr ? ResourceOf(program)->resource() : nullptr;
    ContextOf(self)->context()->SetProgram(static_cast<Context3DProgram*>(resource));
    SendContext3DCall(core, kCallSetProgram, {CallField::Id(program)});
}

void Context3D_setProgramConstantsFromVector(ZvmCore* core, ScriptObject* self, String* programType,
                                             int32_t firstRegister, ScriptObject* data, int32_t numRegisters) {
    CheckNull(core, data, "data");
    auto* numbers = reinterpret_cast<DoubleVectorObject*>(data);
    int32_t n = int32_t(numbers->getLength() / 4);
    if (numRegisters >= 0) {
        if (n < numRegisters) Top(core)->throwRangeError(kOutOfRange);
        n = numRegisters;
    }
    const int32_t type = Lookup(core, kProgramTypes, programType, "programType");
    Context3D* context = ContextOf(self)->context();
    ScriptContext3DToplevel toplevel(core);
    // The range is checked (and raised) before anything is copied.
    if (!context->SetProgramConstantsFromVector(type, firstRegister, nullptr, n, &toplevel)) {
        std::vector<double> values(size_t(n) * 4);
        for (size_t i = 0; i < values.size(); ++i) values[i] = numbers->get(uint32_t(i));
        SendContext3DCall(core, kCallSetProgramConstantsDouble,
                          {CallField::Int(type), CallField::Uint(uint32_t(firstRegister)),
                           CallField::Bytes(values.data(), values.size() * 8), CallField::Uint(uint32_t(n))});
        context->SetProgramConstantsFromVector(type, firstRegister, values.data(), n, nullptr);
    }
}

void Context3D_setProgramConstantsFromByteArray(ZvmCore* core, ScriptObject* self, String* programType,
                                                int32_t firstRegister, int32_t numRegisters, ScriptObject* data,
                                                uint32_t dataOffset) {
    CheckNull(core, data, "data");
    const int32_t type = Lookup(core, kProgramTypes, programType, "programType");
    const ByteArrayData& bytes = BytesOf(data);
    if (numRegisters < 0 || dataOffset >= bytes.length() ||
        uint64_t(bytes.length() - dataOffset) < uint64_t(numRegisters) * 16)
        Top(core)->throwRangeError(kOutOfRange);
    ScriptContext3DToplevel toplevel(core);
    ContextOf(self)->context()->SetProgramConstantsFromBytes(type, firstRegister, bytes.bytes() + dataOffset,
                                                             numRegisters, &toplevel);
    SendContext3DCall(core, kCallSetProgramConstants,
                      {CallField::Int(type), CallField::Uint(uint32_t(firstRegister)),
                       CallField::Bytes(bytes.bytes() + dataOffset, uint64_t(numRegisters) * 16),
                       CallField::Uint(uint32_t(numRegisters))});
}

void Context3D_setProgramConstantsFromMatrix(ZvmCore* core, ScriptObject* self, String* programType,
                                             int32_t firstRegister, ScriptObject* matrix, bool transposed) {
    CheckNull(core, matrix, "matrix");
    const int32_t type = Lookup(core, kProgramTypes, programType, "programType");
    const float* storage = reinterpret_cast<Matrix3DObject*>(matrix)->matrix().m;
    float values[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) values[4 * r + c] = transposed ? storage[4 * c + r] : storage[4 * r + c];
    ScriptContext3DToplevel toplevel(core);
    ContextOf(self)->context()->SetProgramConstantsFromBytes(type, firstRegister,
                                                             reinterpret_cast<const uint8_t*>(values), 4, &toplevel);
    SendContext3DCall(core, kCallSetProgramConstants,
                      {CallField::Int(type), CallField::Uint(uint32_t(firstRegister)),
                       CallField::Bytes(values, sizeof values), CallField::Uint(4)});
}

void Context3D_setRenderToBackBuffer(ZvmCore* core, ScriptObject* self) {
    for (int32_t output = 0; output < 4; ++output) {
        ContextOf(self)->context()->SetRenderToTexture(nullptr, false, 0, 0, output);
        SendSetRenderToTexture(core, nullptr, false, 0, 0, output);
    }
}

void Context3D_setVertexBufferAt(ZvmCore* core, ScriptObject* self, int32_t index, ScriptObject* buffer,
                                 int32_t bufferOffset, String* format) {
    Context3DResource* resource = buffer != nullptr ? ResourceOf(buffer)->resource() : nullptr;
    const int32_t code = resource != nullptr ? Lookup(core, kStreamFormats, format, "format") : 0;
    ScriptContext3DToplevel toplevel(core);
    ContextOf(self)->context()->SetVertexBufferAt(index, static_cast<Context3DVertexBuffer*>(resource), bufferOffset,
                                                  code, &toplevel);
    SendContext3DCall(core, kCallSetVertexBufferAt,
                      {CallField::Int(index), CallField::Id(resource != nullptr ? buffer : nullptr),
                       CallField::Int(bufferOffset), CallField::Int(code)});
}

void Context3D_setSamplerStateAt(ZvmCore* core, ScriptObject* self, int32_t sampler, String* wrap, String* filter,
                                 String* mipfilter) {
    const int32_t wrapCode = Lookup(core, kWrapModes, wrap, "wrap");
    const int32_t filterCode = Lookup(core, kFilters, filter, "filter");
    const int32_t mipCode = Lookup(core, kMipFilters, mipfilter, "mipfilter");
    ScriptContext3DToplevel toplevel(core);
    ContextOf(self)->context()->SetSamplerStateAt(sampler, wrapCode, filterCode, mipCode, &toplevel);
    SendContext3DCall(
        core, kCallSetSamplerStateAt,
        {CallField::Int(sampler), CallField::Int(wrapCode), CallField::Int(filterCode), CallField::Int(mipCode)});
}

void Context3D_setBlendFactors(ZvmCore* core, ScriptObject* self, String* source, String* destination) {
    const int32_t sourceCode = Lookup(core, kBlendFactors, source, "sourceFactor");
    const int32_t destinationCode = Lookup(core, kBlendFactors, destination, "destinationFactor");
    ContextOf(self)->context()->SetBlendFactors(sourceCode, destinationCode);
    SendContext3DCall(core, kCallSetBlendFactors, {CallField::Int(sourceCode), CallField::Int(destinationCode)});
}

void Context3D_setColorMask(ZvmCore* core, ScriptObject* self, bool red, bool green, bool blue, bool alpha) {
    ContextOf(self)->context()->SetColorMask(red, green, blue, alpha);
    SendContext3DCall(core, kCallSetColorMask,
                      {CallField::Bool(red), CallField::Bool(green), CallField::Bool(blue), CallField::Bool(alpha)});
}

void Context3D_setDepthTest(ZvmCore* core, ScriptObject* self, bool depthMask, String* passCompareMode) {
    const int32_t mode = Lookup(core, kCompareModes, passCompareMode, "passCompareMode");
    ContextOf(self)->context()->SetDepthTest(depthMask, mode);
    SendContext3DCall(core, kCallSetDepthTest, {CallField::Bool(depthMask), CallField::Int(mode)});
}

void Context3D_setCulling(ZvmCore* core, ScriptObject* self, String* face) {
    const int32_t code = Lookup(core, kFaces, face, "triangleFaceToCull");
    ContextOf(self)->context()->SetCulling(code);
    SendContext3DCall(core, kCallSetCulling, {CallField::Uint(uint32_t(code))});
}

void Context3D_setStencilActions(ZvmCore* core, ScriptObject* self, String* face, String* compareMode, String* bothPass,
                                 String* depthFail, String* depthPassStencilFail) {
    const int32_t faceCode = Lookup(core, kFaces, face, "triangleFace");
    const int32_t compareCode = Lookup(core, kCompareModes, compareMode, "compareMode");
    const int32_t bothPassCode = Lookup(core, kStencilActions, bothPass, "actionOnBothPass");
    const int32_t depthFailCode = Lookup(core, kStencilActions, depthFail, "actionOnDepthFail");
    const int32_t stencilFailCode = Lookup(core, kStencilActions, depthPassStencilFail, "actionOnDepthPassStencilFail");
    ContextOf(self)->context()->SetStencilActions(faceCode, compareCode, depthFailCode, stencilFailCode, bothPassCode);
    SendContext3DCall(core, kCallSetStencilActions,
                      {CallField::Uint(uint32_t(faceCode)), CallField::Uint(uint32_t(compareCode)),
                       CallField::Uint(uint32_t(bothPassCode)), CallField::Uint(uint32_t(depthFailCode)),
                       CallField::Uint(uint32_t(stencilFailCode))});
}

void Context3D_setStencilReferenceValue(ZvmCore* core, ScriptObject* self, uint32_t reference, uint32_t readMask,
                                        uint32_t writeMask) {
    ContextOf(self)->context()->SetStencilReferenceValue(uint8_t(reference), uint8_t(readMask), uint8_t(writeMask));
    SendContext3DCall(core, kCallSetStencilReferenceValue,
                      {CallField::Uint(reference), CallField::Uint(readMask), CallField::Uint(writeMask)});
}

ScriptObject* Context3D_createVertexBuffer(ZvmCore* core, ScriptObject* self, int32_t numVertices,
                                           int32_t dwordsPerVertex, String* bufferUsage) {
    Context3D* context = LiveContext(core, self);
    if (numVertices < 0 || dwordsPerVertex < 0) Top(core)->throwError(kNegativeArgument);
    if (numVertices > kMaxVertices || dwordsPerVertex > kMaxDwordsPerVertex) ThrowArgument(core, kTooLarge);
    if (numVertices == 0 || dwordsPerVertex == 0) ThrowArgument(core, kZeroSize);
    const uint64_t bytes = 4 * uint64_t(numVertices) * uint64_t(dwordsPerVertex);
    Reserve(core, context, kKindVertexBuffer, bytes);
    const int32_t usage = Lookup(core, kBufferUsages, bufferUsage, "bufferUsage");
    auto* object = NewObject<VertexBuffer3DObject>(core, kVertexBuffer3DClassId);
    Context3DVertexBuffer* buffer = context->CreateVertexBuffer(numVertices, dwordsPerVertex, usage);
    if (buffer == nullptr) ThrowArgument(core, kNoBuffer);
    object->Attach(buffer);
    if (!buffer->IsValid()) ThrowArgument(core, kNoBuffer);
    buffer->m_pending.Reset(numVertices);
    SendContext3DCall(core, kCallCreateVertexBuffer,
                      {CallField::Int(numVertices), CallField::Int(dwordsPerVertex), CallField::Id(object)});
    return reinterpret_cast<ScriptObject*>(object);
}

ScriptObject* Context3D_createIndexBuffer(ZvmCore* core, ScriptObject* self, int32_t count, String* bufferUsage) {
    Context3D* context = LiveContext(core, self);
    if (count < 0) Top(core)->throwError(kNegativeArgument);
    if (count >= kMaxIndices) ThrowArgument(core, kTooLarge);
    if (count == 0) ThrowArgument(core, kZeroSize);
    const uint64_t bytes = 2 * uint64_t(count);
    Reserve(core, context, kKindIndexBuffer, bytes);
    const int32_t usage = Lookup(core, kBufferUsages, bufferUsage, "bufferUsage");
    auto* object = NewObject<IndexBuffer3DObject>(core, kIndexBuffer3DClassId);
    Context3DIndexBuffer* buffer = context->CreateIndexBuffer(count, usage);
    if (buffer == nullptr) ThrowArgument(core, kNoBuffer);
    object->Attach(buffer);
    if (!buffer->IsValid()) ThrowArgument(core, kNoBuffer);
    buffer->m_pending.Reset(count);
    SendContext3DCall(core, kCallCreateIndexBuffer, {CallField::Int(count), CallField::Id(object)});
    return reinterpret_cast<ScriptObject*>(object);
}

ScriptObject* Context3D_createProgram(ZvmCore* core, ScriptObject* self) {
    Context3D* context = LiveContext(core, self);
    Reserve(core, context, kKindProgram, 1);
    auto* object = NewObject<Program3DObject>(core, kProgram3DClassId);
    Context3DProgram* program = context->CreateProgram();
    if (program == nullptr) {
        context->ReleaseResource(kKindProgram, 1);
        ThrowArgument(core, kNoBuffer);
    }
    // The program gives its reserved byte back when its storage goes.
    program->m_accounted = 1;
    object->Attach(program);
    SendContext3DCall(core, kCallCreateProgram, {CallField::Id(object)});
    return reinterpret_cast<ScriptObject*>(object);
}

void IndexBuffer3D_uploadFromVector(ZvmCore* core, ScriptObject* self, ScriptObject* data, int32_t startOffset,
                                    int32_t count) {
    CheckNull(core, data, "data");
    if (ResourceOf(self)->resource() == nullptr) return;
    auto* values = reinterpret_cast<UIntVectorObject*>(data);
    if (count < 0 || values->getLength() < uint32_t(count)) Top(core)->throwRangeError(kOutOfRange);
    auto* buffer = WritableBuffer<Context3DIndexBuffer>(core, self);
    PrepareWrite(buffer);
    if (!buffer->m_pending.MarkUploaded(startOffset, count)) Top(core)->throwRangeError(kOutOfRange);
    std::vector<uint32_t> words(static_cast<size_t>(count));
    for (size_t i = 0; i < words.size(); ++i) words[i] = values->get(uint32_t(i));
    SendContext3DCall(core, kCallIndexBufferUpload32,
                      {CallField::Id(self), CallField::Bytes(words.data(), words.size() * 4),
                       CallField::Int(startOffset), CallField::Int(count)});
    buffer->UploadFromWords(words.data(), startOffset, count);
}

void IndexBuffer3D_uploadFromByteArray(ZvmCore* core, ScriptObject* self, ScriptObject* data, int32_t dataOffset,
                                       int32_t startOffset, int32_t count) {
    CheckNull(core, data, "data");
    if (ResourceOf(self)->resource() == nullptr) return;
    auto* buffer = WritableBuffer<Context3DIndexBuffer>(core, self);
    const ByteArrayData& bytes = BytesOf(data);
    if (dataOffset < 0 || startOffset < 0 || count < 0 || uint32_t(dataOffset) >= bytes.length() ||
        uint64_t(bytes.length() - uint32_t(dataOffset)) < 2 * uint64_t(count) ||
        int64_t(startOffset) + count > buffer->m_numIndices)
        Top(core)->throwRangeError(kOutOfRange);
    PrepareWrite(buffer);
    buffer->m_pending.MarkUploaded(startOffset, count);
    // Another worker may write a shared array meanwhile: upload from a copy of it then.
    const uint8_t* source = bytes.bytes() + dataOffset;
    std::vector<uint16_t> indices(static_cast<size_t>(count));
    std::memcpy(indices.data(), source, indices.size() * 2);
    SendContext3DCall(core, kCallIndexBufferUpload16,
                      {CallField::Id(self), CallField::Bytes(indices.data(), indices.size() * 2),
                       CallField::Uint(uint32_t(startOffset)), CallField::Uint(uint32_t(count))});
    buffer->Upload(indices.data(), startOffset, count);
}

void VertexBuffer3D_uploadFromVector(ZvmCore* core, ScriptObject* self, ScriptObject* data, int32_t startVertex,
                                     int32_t numVertices) {
    CheckNull(core, data, "data");
    if (ResourceOf(self)->resource() == nullptr) return;
    auto* buffer = WritableBuffer<Context3DVertexBuffer>(core, self);
    auto* numbers = reinterpret_cast<DoubleVectorObject*>(data);
    const uint32_t needed = uint32_t(numVertices) * uint32_t(buffer->m_data32PerVertex);
    if (numVertices < 0 || numbers->getLength() < needed) Top(core)->throwRangeError(kOutOfRange);
    PrepareWrite(buffer);
    if (!buffer->m_pending.MarkUploaded(startVertex, numVertices)) Top(core)->throwRangeError(kOutOfRange);
    std::vector<double> values(needed);
    for (uint32_t i = 0; i < needed; ++i) values[i] = numbers->get(i);
    SendContext3DCall(core, kCallVertexBufferUploadDouble,
                      {CallField::Id(self), CallField::Bytes(values.data(), values.size() * 8),
                       CallField::Int(startVertex), CallField::Int(numVertices)});
    buffer->UploadNumbers(values.data(), startVertex, numVertices);
}

void VertexBuffer3D_uploadFromByteArray(ZvmCore* core, ScriptObject* self, ScriptObject* data, int32_t dataOffset,
                                        int32_t startVertex, int32_t numVertices) {
    CheckNull(core, data, "data");
    if (ResourceOf(self)->resource() == nullptr) return;
    auto* buffer = WritableBuffer<Context3DVertexBuffer>(core, self);
    const ByteArrayData& bytes = BytesOf(data);
    const uint64_t stride = 4 * uint64_t(buffer->m_data32PerVertex);
    if (dataOffset < 0 || numVertices < 0 || uint32_t(dataOffset) >= bytes.length() ||
        uint64_t(bytes.length() - uint32_t(dataOffset)) < stride * uint64_t(numVertices))
        Top(core)->throwRangeError(kOutOfRange);
    if (startVertex < 0 || int64_t(startVertex) + numVertices > buffer->m_numVertices)
        Top(core)->throwRangeError(kOutOfRange);
    PrepareWrite(buffer);
    buffer->m_pending.MarkUploaded(startVertex, numVertices);
    SendContext3DCall(core, kCallVertexBufferUpload,
                      {CallField::Id(self),
                       CallField::Bytes(bytes.bytes() + dataOffset, stride * uint64_t(numVertices)),
                       CallField::Uint(uint32_t(stride)), CallField::Uint(uint32_t(startVertex)),
                       CallField::Uint(uint32_t(numVertices))});
    buffer->UploadBytes(bytes.bytes() + dataOffset, int32_t(stride), startVertex, numVertices);
}

void Program3D_upload(ZvmCore* core, ScriptObject* self, ScriptObject* vertexProgram, ScriptObject* fragmentProgram) {
    Context3DResource* resource = ResourceOf(self)->resource();
    if (resource == nullptr) return;
    if (resource->Owner() == nullptr) Top(core)->throwError(kDisposed);
    CheckNull(core, vertexProgram, "source_vertex");
    CheckNull(core, fragmentProgram, "source_fragment");
    ByteArrayData& vertex = BytesOf(vertexProgram);
    ByteArrayData& fragment = BytesOf(fragmentProgram);
    if (vertex.shareable()) ThrowArgument(core, kShareableProgram);
    if (fragment.shareable()) ThrowArgument(core, kShareableProgram);
    const bool bad = vertex.length() == 0 || fragment.length() == 0;
    if (bad) ThrowArgument(core, kEmptyProgram);
    if (!vertex.littleEndian() || !fragment.littleEndian()) ThrowArgument(core, kBigEndianProgram);
    // Both arrays stay unshareable while the bytes are read; the marks go whatever the outcome.
    vertex.setNonShareableUse(true);
    fragment.setNonShareableUse(true);
    PrepareWrite(resource);
    SendContext3DCall(core, kCallProgramUpload,
                      {CallField::Id(self), CallField::Bytes(vertex.bytes(), vertex.length()),
                       CallField::Bytes(fragment.bytes(), fragment.length())});
    ScriptContext3DToplevel errors(core);
    auto* program = static_cast<Context3DProgram*>(resource);
    const bool uploaded =
        program->UploadChecked(vertex.bytes(), vertex.length(), fragment.bytes(), fragment.length(), &errors);
    vertex.setNonShareableUse(false);
    fragment.setNonShareableUse(false);
    if (!uploaded) errors.RaisePending();
}

namespace {

// A script's dispose of a resource that still has one: its record, then the reference goes.
void DisposeResource(ZvmCore* core, ScriptObject* self, Context3DCall call) {
    if (ResourceOf(self)->resource() != nullptr)
        SendContext3DCall(core, call, {CallField::Id(self), CallField::Bool(false)});
    ResourceOf(self)->Drop(true);
}

}  // namespace

void IndexBuffer3D_dispose(ZvmCore* core, ScriptObject* self) { DisposeResource(core, self, kCallIndexBufferDispose); }
void VertexBuffer3D_dispose(ZvmCore* core, ScriptObject* self) {
    DisposeResource(core, self, kCallVertexBufferDispose);
}
void Program3D_dispose(ZvmCore* core, ScriptObject* self) { DisposeResource(core, self, kCallProgramDispose); }

}  // namespace zvmglue
