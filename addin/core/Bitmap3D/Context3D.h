#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap3D/Context3DRenderState.h"
#include "core/Bitmap3D/Context3DTextureFormat.h"
#include "core/Bitmap3D/RenderStage.h"
#include "core/TMutex.h"
#include "core/TrackedObjectList.h"
#include "platform/TSafeThread.h"
#include "platform/ThreadWait.h"

// Resource type codes (0 and 3 are not used).
enum Context3DResourceType : int32_t {
    kResourceTexture = 1,
    kResourceCubeTexture = 2,
    kResourceProgram = 4,
    kResourceIndexBuffer = 5,
    kResourceVertexBuffer = 6,
    kResourceRectangleTexture = 7,
    kResourceVideoTexture = 8,
    kResourceTypeCount = 9,
};

// Compressed-texture kinds of the telemetry totals.
enum Context3DCompressedKind : int32_t { kCompressedTexture = 0, kCompressedCube = 1, kCompressedRectangle = 2 };

// The script environment that raises a context's errors. The script host implements it; a context called
// without one fails quietly instead.
class Canvas;
class PlayerTelemetry;
class Context3DTexture;
class Context3DCubeTexture;
class Context3DRectangleTexture;
class Context3DVideoTexture;
class Context3DRenderSurface;

// Render-mode codes of the back-ends.
enum Context3DBackendKind : int32_t { kBackendSoftware = 1, kBackendOpenGL = 2, kBackendEmpty = 23 };

// Which compressed formats stay compressed on the device.
enum : uint32_t { kCompressedSupportDxt1 = 1, kCompressedSupportDxt5 = 16 };

class Context3DToplevel {
public:
    virtual ~Context3DToplevel() = default;
    virtual void ThrowRangeError(int32_t id) = 0;
    virtual void ThrowError(int32_t id) = 0;
    // An error with number arguments (passed as their decimal texts); without arguments of its own the
    // environment raises the plain form.
    virtual void ThrowErrorWithArguments(bool rangeError, int32_t id, const int32_t* arguments, int32_t count) {
        (void)arguments;
        (void)count;
        if (rangeError)
            ThrowRangeError(id);
        else
            ThrowError(id);
    }
    // The player's telemetry, for the metrics of a present; none outside a player.
    virtual PlayerTelemetry* Telemetry() const { return nullptr; }
};

// Bit positions of the six compatibility switches in the content's compatibility flag word.
constexpr int kCompatBitTextureFormatStrict = 37, kCompatBitMipLevelStrict = 38, kCompatBitResetClearedOnConfigure = 39,
              kCompatBitThrowOnFormatMismatch = 40, kCompatBitRenderToTextureCheck = 44,
              kCompatBitRawStencilReference = 41;

constexpr uint32_t kContext3DDrawCallLimit = 32768;
constexpr uint32_t kContext3DMinBackBuffer = 32, kContext3DMaxBackBuffer = 16384;

// The platform-independent core of a GPU context: recorded state, back-buffer configuration, resource
// accounting and the submission of clears and presents to its back-end. Script thread only.
class Context3D {
public:
    explicit Context3D(int32_t profile);
    virtual ~Context3D();
    Context3D(const Context3D&) = delete;
    Context3D& operator=(const Context3D&) = delete;

    // Back-end operations with the core's bodies.
    virtual bool Init() { return true; }
    virtual void Present();
    virtual bool ExecuteState() = 0;
    virtual uint32_t GetMaxBackBufferSize() { return 2048; }
    virtual uint32_t GetMaxTextureSize() { return m_profile < 2 ? 2048 : 4096; }
    virtual bool CanDraw() { return true; }
    virtual void OnProgramChanged() {}
    // The render thread brackets each run of queued states it executes (at most kRenderBatchLength), so
    // that a back-end can keep its device ready across the run. Render thread only; no queue lock held.
    virtual void BeginRenderBatch() {}
    virtual void EndRenderBatch() {}
    static constexpr int kRenderBatchLength = 64;
    virtual Context3DTexture* CreateTexture(int32_t width, int32_t height, int32_t format,
                                            bool optimizeForRenderToTexture, int32_t streamingLevels) = 0;
    virtual Context3DCubeTexture* CreateCubeTexture(int32_t edge, int32_t format, bool optimizeForRenderToTexture,
                                                    int32_t streamingLevels) = 0;
    virtual Context3DRectangleTexture* CreateRectangleTexture(int32_t width, int32_t height, int32_t format,
                                                              bool optimizeForRenderToTexture) = 0;
    virtual Context3DVideoTexture* CreateVideoTexture() { return nullptr; }
    virtual Context3DProgram* CreateProgram() = 0;
    virtual Context3DIndexBuffer* CreateIndexBuffer(int32_t numIndices, int32_t usage) = 0;
    virtual Context3DVertexBuffer* CreateVertexBuffer(int32_t numVertices, int32_t data32PerVertex, int32_t usage) = 0;
    // Shows the back buffer through the view's compositor; false makes the layer copy it to a bitmap instead.
    virtual bool PresentToDisplay(void* display) = 0;
    virtual bool PresentToBitmap(Canvas* canvas) = 0;
    virtual int32_t GetBackendKind() const = 0;
    virtual void GetDriverInfo(std::string& info) const = 0;
    virtual bool IsDeviceLost() const = 0;
    virtual uint32_t GetCompressedFormatSupport() const = 0;
    virtual Context3DRenderSurface* CreateRenderSurface(int32_t) { return nullptr; }
    virtual bool HasDefaultAttribute(int32_t) const { return false; }

    void SetCompatFlags(const uint64_t* flags);
    uint32_t NextUID();

    uint32_t GetMaxBackBufferWidth();
    uint32_t GetMaxBackBufferHeight();
    void SetMaxBackBufferWidth(uint32_t width);
    void SetMaxBackBufferHeight(uint32_t height);
    bool IsBackBufferWidthSupported(uint32_t width);
    bool IsBackBufferHeightSupported(uint32_t height);
    // scale: the script object's three scale values; the first two are recorded.
    bool ConfigureBackBuffer(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil,
                             const float* scale);
    uint32_t GetBackBufferWidth() const;
    uint32_t GetBackBufferHeight() const;

    void SetCulling(int32_t face);
    void SetDepthTest(bool depthMask, int32_t compareMode);
    void SetScissorRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
    void SetColorMask(bool red, bool green, bool blue, bool alpha);
    void SetBlendFactors(int32_t source, int32_t destination);
    void SetStencilReferenceValue(uint8_t reference, uint8_t readMask, uint8_t writeMask);
    void SetStencilActions(int32_t face, int32_t compareMode, int32_t actionOnDepthFail,
                           int32_t actionOnDepthPassStencilFail, int32_t actionOnBothPass);
    bool SetSamplerStateAt(int32_t index, int32_t wrap, int32_t filter, int32_t mipFilter, Context3DToplevel* toplevel);
    bool SetProgramConstantsFromVector(int32_t programType, int32_t firstRegister, const double* numbers,
                                       int32_t numRegisters, Context3DToplevel* toplevel);
    bool SetProgramConstantsFromBytes(int32_t programType, int32_t firstRegister, const uint8_t* bytes,
                                      int32_t numRegisters, Context3DToplevel* toplevel);

    bool SetTextureAt(int32_t index, Context3DTextureBase* texture, Context3DToplevel* toplevel);
    bool SetVertexBufferAt(int32_t index, Context3DVertexBuffer* buffer, int32_t bufferOffset, int32_t format,
                           Context3DToplevel* toplevel);
    void SetProgram(Context3DProgram* program);
    // Copies the program's sampler settings again after it was uploaded anew, when it is the current one.
    void RefreshProgramSamplers(Context3DProgram* program);
    bool SetRenderToTexture(Context3DTextureBase* texture, bool depthAndStencil, int32_t surfaceSelector,
                            int32_t antiAlias, int32_t colorOutputIndex);
    bool DrawTriangles(Context3DIndexBuffer* indexBuffer, int32_t numTriangles, int32_t firstIndex, bool synchronous);

    // Back-ends register every resource they create; a resource's destructor unregisters it.
    void RegisterResource(Context3DResource* resource);
    void UnregisterResource(Context3DResource* resource);
    // Detaches every registered resource from this context (the objects stay alive).
    void DetachAllResources();
    size_t RegisteredResources() const;
    // Shutdown that every back-end destructor runs: drops the recorded references and detaches resources.
    void Destroy();

    bool Clear(uint8_t stencil, uint8_t mask, bool synchronous, float red, float green, float blue, float alpha,
               float depth);
    bool CountDrawCall();
    void ResetDrawCallCount() { m_drawCalls = 0; }
    void AccumulateClearMask(const Context3DRenderState& state);
    void BasePresentNotify(bool throwIfNotCleared, Context3DToplevel* toplevel, bool& firstClearedPresent);
    // The frame's draw calls and the live resources' counts and bytes as telemetry metrics, each
    // sent only when it changed; nothing unless the telemetry channel is open. Called before the
    // present.
    void ReportResourceTelemetry(PlayerTelemetry* telemetry) const;

    bool ReserveResource(int32_t type, uint64_t bytes);
    void ReleaseResource(int32_t type, uint64_t bytes);
    void ReserveCompressed(int32_t kind, uint64_t bytes);
    void ReleaseCompressed(int32_t kind, uint64_t bytes);
    static uint64_t ComputeTextureMemory(uint32_t width, uint32_t height, int32_t format, bool singleLevel);
    double GetTotalGPUMemory() const;

    int32_t GetProgramLimitsIndex() const;
    static void FlipRows(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
    // Copies the current frame of each video texture the state samples into its surface; false
    // when a copy failed.
    // updatedAny (when given) learns whether a new frame went up, which changes texture bindings.
    static bool UpdateVideoTextures(const Context3DRenderState& state, bool* updatedAny = nullptr);

    // The render thread: clears and draws submitted without `synchronous` are queued in a ring of 64
    // states and executed there. Lock order: the queue lock and the in-flight lock are never held together.
    void StartRenderThread();
    void StopRenderThread();
    bool RenderThreadRunning() const { return m_thread != nullptr; }
    void EnqueueState();
    // Waits until every queued state has been executed.
    void Flush();
    // Waits while a queued state still names the resource.
    void SyncResource(const Context3DResource& resource);

    // Resources whose last reference went while the render stage held them wait here; a present deletes
    // those no longer held, the context's destruction all of them.
    TMutex& StageHoldLock() { return m_stageHoldLock; }
    void LockStageHolds() { m_stageHoldLock.Take(); }
    void UnlockStageHolds() { m_stageHoldLock.GiveBack(); }
    void QueueDelayedDeletion(Context3DResource* resource);
    void ProcessDeletionQueue(bool forced);
    size_t DelayedDeletions() const { return m_deletionQueue.size(); }

    RenderStage& Stage() { return m_renderStage; }
    int32_t Profile() const { return m_profile; }
    void SetProfile(int32_t profile) { m_profile = profile; }
    void SetTextureCompressor(void* compressor) { m_textureCompressor = compressor; }
    void* GetTextureCompressor() const { return m_textureCompressor; }
    uint32_t PresentCount() const { return m_presentCount; }
    uint32_t DrawCalls() const { return m_drawCalls; }
    uint64_t ResourceBytes(int32_t type) const { return m_usedBytes[type]; }
    uint32_t ResourceCount(int32_t type) const { return m_usedCount[type]; }
    uint8_t BackBufferClearedMask() const { return m_backBufferCleared; }
    // The last present came after a clear of the back buffer.
    bool PreviousPresentCleared() const { return m_previousPresentCleared; }
    bool ChecksTextureFormatStrictly() const { return m_compat[0]; }
    bool ChecksMipLevelStrictly() const { return m_compat[1]; }

    const Context3DRenderState& RecordingState() const { return *m_recording; }
    // The state being executed, for the back-end's ExecuteState; null outside it.
    const Context3DRenderState* ExecutingState() const { return m_executing; }
    // Validation may downgrade a sampler filter of the executing state.
    Context3DRenderState* ExecutingStateForValidation() { return m_executing; }

    // Checks that a clear or draw is complete and consistent: with a toplevel the first fault is raised,
    // without one the result is false.
    bool ValidateDraw(Context3DRenderState& state, Context3DToplevel* toplevel);
    bool ValidateRenderTargets(const Context3DRenderState& state, Context3DToplevel* toplevel);
    bool ValidateCleared(const Context3DRenderState& state, Context3DToplevel* toplevel);
    bool ValidateSampler(uint64_t token, const Context3DTextureBase* texture, Context3DToplevel* toplevel);
    bool ValidateReadback(Context3DToplevel* toplevel);
    static bool IsNoOpCommand(const Context3DRenderState& state);
    static int32_t GetStencilMode(const Context3DRenderState& state);
    static bool IsSingleLevelSampler(uint64_t token);
    // The running content's file version (gates one error id of render-target checks).
    void SetContentVersion(int32_t version) { m_contentVersion = version; }
    bool ChecksRenderToTextureContent() const { return m_compat[4]; }
    bool ThrowsOnFormatMismatch() const { return m_compat[3]; }

protected:
    uint64_t m_byteLimit[kResourceTypeCount];
    uint32_t m_countLimit[kResourceTypeCount];
    bool m_sweepSwapBuffers = false;
    uint32_t m_uid = 1;  // the last UID handed out

private:
    struct RenderThread {
        static constexpr int kRingSize = 64;
        RenderThread() {
            workAvailable.Init(this);
            slotFreed.Init(this);
        }
        ~RenderThread() {
            workAvailable.Destroy();
            slotFreed.Destroy();
        }
        std::unique_ptr<Context3DRenderState[]> ring;
        int producer = 0, consumer = 0;
        bool stop = false;
        TMutex queueLock, inFlightLock;
        TThreadWait workAvailable, slotFreed;  // auto-reset: one wait consumes one signal
        TSafeThread thread{kRenderThreadKind};
    };
    // The runtime's thread-kind tag of render threads.
    static constexpr int32_t kRenderThreadKind = 128;
    static constexpr int32_t kRenderThreadStopMs = 2000;
    static void RenderThreadEntry(void* context);
    void RenderThreadMain();
    void AcquireStateResources(const Context3DRenderState& state);
    void RetireStateResources(const Context3DRenderState& state);

    std::unique_ptr<RenderThread> m_thread;
    bool Submit(bool synchronous);
    void UseProgramSamplers(const Context3DProgram& program);
    bool RegisterRange(int32_t programType, int32_t firstRegister, int32_t numRegisters, Context3DToplevel* toplevel,
                       float (*&registers)[4]);

    int32_t m_profile;
    uint64_t m_usedBytes[kResourceTypeCount] = {};
    uint32_t m_usedCount[kResourceTypeCount] = {};
    uint64_t m_compressedBytes[3] = {};
    uint32_t m_compressedCount[3] = {};
    uint32_t m_drawCallLimit = kContext3DDrawCallLimit;
    uint32_t m_drawCalls = 0;
    uint32_t m_presentCount = 0;
    uint8_t m_backBufferCleared = 0;
    uint8_t m_renderToTextureCleared = 0;
    bool m_previousPresentCleared = false;
    bool m_compat[6] = {true, true, true, true, true, true};
    uint32_t m_maxWidthOverride = 0, m_maxHeightOverride = 0;
    void* m_textureCompressor = nullptr;
    TrackedObjectList m_resources;  // newest first
    std::vector<Context3DResource*> m_deletionQueue;
    TMutex m_stageHoldLock;
    Context3DRenderState* m_recording;
    Context3DRenderState* m_executing = nullptr;
    int32_t m_contentVersion = 30;
    Context3DRenderState m_state;
    RenderStage m_renderStage{*this};
};

// Deletes a context once its render thread has stopped: that thread calls the back-end's virtual
// operations, which must not run once the back-end's destructor has begun.
struct Context3DDelete {
    void operator()(Context3D* context) const {
        if (context == nullptr) return;
        context->StopRenderThread();
        delete context;
    }
};
