#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/Bitmap3D/Pixasm.h"
#include "core/Bitmap3D/UninitializedRanges.h"
#include "core/TrackedObjectList.h"

class Context3D;

// Base of every GPU resource: reference counted (the creator holds the first reference; recorded states
// hold theirs), with a UID renewed on every upload so that caches notice changed content. A
// registered resource stands in its context's list of resources.
class Context3DResource : public TrackedObject {
public:
    explicit Context3DResource(Context3D* owner);
    virtual ~Context3DResource();
    Context3DResource(const Context3DResource&) = delete;
    Context3DResource& operator=(const Context3DResource&) = delete;

    // Frees device objects and forgets the owner; the object stays alive for whoever still refers to it.
    virtual void DetachFromContext();
    virtual int32_t GetType() const { return 0; }
    virtual bool IsValid() const = 0;
    // The context goes: leaves its list and detaches.
    void Apply() override;
    bool Test() override { return IsValid(); }

    void AddRef() { ++m_refCount; }
    // Drops one reference; the last one deletes the resource, or queues it while the render stage holds it.
    void Release();
    // The render stage keeps a resource it still draws with (its count is guarded by the stage-hold lock).
    void AddStageHold();
    void ReleaseStageHold();
    // Deletes the resource when forced or no longer held.
    bool TryDelete(bool forced);
    // Waits until no queued command names the resource; call before changing its device contents.
    void SyncForWrite();
    void RenewUID();

    uint32_t UID() const { return m_uid; }
    // Queued states naming the resource (guarded by the owner's in-flight lock).
    int32_t m_inFlight = 0;
    int32_t m_stageHolds = 0;
    int32_t RefCount() const { return m_refCount; }
    Context3D* Owner() const { return m_owner; }

protected:
    Context3D* m_owner;

private:
    void OnLastRelease();
    uint32_t m_uid;
    int32_t m_refCount = 1;
};

// Common base of the texture kinds: formats, accounting, the streaming base and the flags that
// rendering into it sets.
class Context3DTextureBase : public Context3DResource {
public:
    using Context3DResource::Context3DResource;
    bool IsValid() const override { return m_format >= 1 && m_format <= 15; }
    virtual void BeginUpload() {}
    virtual void EndUpload() {}
    virtual bool Upload(const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat, int32_t width, int32_t height,
                        uint32_t flags) = 0;
    virtual bool IsComplete(bool level0Only) const = 0;
    // The face bound as a render target now has defined content.
    virtual void MarkAllLevelsLoaded(int32_t face) = 0;
    // Compression mode 0, 1 or 16; mode 0 moves a compressed format to its uncompressed storage.
    virtual void SetCompressionSupport(int32_t mode);
    virtual int32_t GetCompressionSupport() const { return m_compression; }
    // Creates the device storage.
    virtual bool Realize() = 0;
    // The size and format are acceptable for this context.
    virtual bool CheckLimits() const;

    // Recomputes the streaming base from a missing-level mask.
    void UpdateLowestLevel(uint32_t missing);
    void SetAccountedBytes(uint64_t bytes);
    // Gives the accounted bytes back to the owner (the back-ends call it when the storage goes).
    void ReleaseAccounting();

    // A new buffer in the destination format, or null; the caller frees it with free().
    static uint8_t* ConvertPixels(const Context3DTextureBase& texture, const uint8_t* source, int32_t sourceFormat,
                                  int32_t sourceRowBytes, int32_t width, int32_t height, int32_t destinationFormat,
                                  int32_t& destinationRowBytes);
    // Repacks rows to the destination stride, zeroing the pad pixels and pad rows.
    static void CopyRows(const uint8_t* source, int32_t bytesPerPixel, int32_t sourceRowBytes,
                         int32_t destinationRowBytes, int32_t width, int32_t height, int32_t padPixels, int32_t padRows,
                         uint8_t* destination, bool swapRedBlue);

    int32_t m_width = 0, m_height = 0;  // a cube's edge is m_width
    int32_t m_format = 0;
    int32_t m_requestedFormat = 0;
    uint8_t m_optimizeForRenderToTexture = 0;
    uint64_t m_accountedBytes = 0;
    int32_t m_streamingLevels = 0;
    int32_t m_streamingBase = -1;
    bool m_cleared = false;      // a clear reached it while bound as a target
    bool m_freshTarget = false;  // cleared since the back-end last bound it as a target
    int32_t m_compression = 0;
    int32_t m_firstSampler = 0;     // scratch of draw validation
    uint32_t m_mipmapsPending = 0;  // a cube keeps one bit per face
};

class Context3DTexture : public Context3DTextureBase {
public:
    using Context3DTextureBase::Context3DTextureBase;
    int32_t GetType() const override { return 1; }
    bool IsValid() const override { return m_width != 0 && m_height != 0 && Context3DTextureBase::IsValid(); }
    bool IsComplete(bool level0Only) const override;
    void MarkAllLevelsLoaded(int32_t face) override;
    void InitMipLevels();
    void MarkLevelLoaded();

    int32_t m_uploadLevel = 0;
    uint32_t m_missingLevels = 0xffffffffu;
};

class Context3DCubeTexture : public Context3DTextureBase {
public:
    using Context3DTextureBase::Context3DTextureBase;
    int32_t GetType() const override { return 2; }
    bool IsValid() const override { return m_width != 0 && Context3DTextureBase::IsValid(); }
    bool IsComplete(bool level0Only) const override;
    void MarkAllLevelsLoaded(int32_t face) override;
    bool CheckLimits() const override;
    virtual int32_t GetSize() const { return m_width; }
    void InitMipLevels();
    void MarkLevelLoaded();

    int32_t m_uploadLevel = 0, m_uploadFace = 0;
    uint32_t m_missingFaceLevels[6] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
    uint32_t m_missingLevelsAny = 0xffffffffu;

private:
    void RecomputeMissing();
};

class Context3DRectangleTexture : public Context3DTextureBase {
public:
    explicit Context3DRectangleTexture(Context3D* owner) : Context3DTextureBase(owner) { m_streamingBase = 0; }
    int32_t GetType() const override { return 7; }
    bool IsValid() const override { return m_width != 0 && m_height != 0 && Context3DTextureBase::IsValid(); }
    bool IsComplete(bool) const override { return !m_notLoaded; }
    void MarkAllLevelsLoaded(int32_t) override { m_notLoaded = 0; }
    void SetCompressionSupport(int32_t) override {}
    int32_t GetCompressionSupport() const override { return 0; }
    bool CheckLimits() const override;
    uint8_t m_notLoaded = 1;
};

// A video texture samples the current frame of a camera or a stream. The video side stores each
// frame here (SetCurrentFrame); the back-end copies the frame into its device surface in
// UpdateFrame, under the texture lock, from the script thread or the render thread.
class Context3DVideoTexture : public Context3DTextureBase {
public:
    explicit Context3DVideoTexture(Context3D* owner) : Context3DTextureBase(owner) { m_format = 1; }
    int32_t GetType() const override { return 8; }
    bool Upload(const uint8_t*, int32_t, int32_t, int32_t, int32_t, uint32_t) override { return false; }
    bool IsComplete(bool) const override { return true; }
    void MarkAllLevelsLoaded(int32_t) override {}
    void SetCompressionSupport(int32_t) override {}
    int32_t GetCompressionSupport() const override { return 0; }
    bool Realize() override { return true; }
    bool CheckLimits() const override { return true; }
    virtual bool SetSize(int32_t width, int32_t height) {
        m_width = width;
        m_height = height;
        return true;
    }
    // The device surface the frames are copied into (none until AttachSurface).
    virtual void* GetSurface() { return nullptr; }
    virtual bool AttachSurface() { return false; }
    virtual void DetachSurface() {}
    virtual bool UpdateFrame(bool& updated) {
        updated = false;
        return false;
    }
    virtual void MarkFrameDirty() {}
    virtual bool HasFrame() const { return true; }

    // Stores a copy of a frame (0xAARRGGBB words, top row first, without gaps), sizes the texture
    // to it and marks it dirty; false for an empty or short frame.
    bool SetCurrentFrame(int32_t width, int32_t height, const uint32_t* pixels, size_t count);
    // Forgets the stored frame.
    void ClearCurrentFrame();

    // How the frames' colours are converted: the conversion record (zeros when none), the colour
    // space code "renderState" names, and the value (the luma offset, 0 or 16).
    static constexpr size_t kColorConversionBytes = 36;
    static constexpr int32_t kConversionCodeUnknown = 5;
    void SetColorConversion(const uint8_t* record, int32_t code, float value);
    std::array<uint8_t, kColorConversionBytes> ColorConversion() const;
    int32_t ConversionCode() const;
    float ConversionValue() const;

    // Guards the frame and the surface; taken after the GPU lock where both are held.
    mutable std::recursive_mutex m_textureLock;

protected:
    // The stored frame: read by UpdateFrame under the texture lock.
    std::vector<uint32_t> m_frame;
    int32_t m_frameWidth = 0, m_frameHeight = 0;

private:
    std::array<uint8_t, kColorConversionBytes> m_colorConversion{};
    int32_t m_conversionCode = kConversionCodeUnknown;
    float m_conversionValue = 0.0f;
};

class Context3DProgram : public Context3DResource {
public:
    using Context3DResource::Context3DResource;
    int32_t GetType() const override { return 4; }
    virtual bool Upload(const uint8_t* vertexCode, size_t vertexLength, const uint8_t* fragmentCode,
                        size_t fragmentLength, class Context3DToplevel* toplevel, ShaderErrorContext& errors) = 0;
    // Raises the error that a failed upload recorded.
    virtual void ReportUploadError(ShaderErrorContext& errors) { errors.Raise(); }
    // The script's upload: the back-end's Upload with deferred errors, raised on failure.
    bool UploadChecked(const uint8_t* vertexCode, size_t vertexLength, const uint8_t* fragmentCode,
                       size_t fragmentLength, ShaderErrorCore* core);
    // Validates both programs at the owner's level, summarizes them and checks the pair.
    bool ValidateAndSummarize(const uint8_t* fragmentCode, size_t fragmentLength, const uint8_t* vertexCode,
                              size_t vertexLength, int32_t level, ShaderErrorContext& errors);
    void ReleaseAccounting();
    // The summaries of the uploaded pair (zero before the first upload).
    PixasmSummary m_fragmentSummary = {};
    PixasmSummary m_vertexSummary = {};
    uint8_t m_accounted = 0;
};

class Context3DIndexBuffer : public Context3DResource {
public:
    using Context3DResource::Context3DResource;
    int32_t GetType() const override { return 5; }
    bool IsValid() const override { return m_numIndices != 0; }
    virtual bool Upload(const uint16_t* indices, int32_t startOffset, int32_t count) = 0;
    // The low 16 bits of each value are the index.
    virtual bool UploadFromWords(const uint32_t* values, int32_t startOffset, int32_t count) = 0;
    virtual bool Allocate(int32_t numIndices) = 0;
    // The shared part of every upload: range check, index bounds, copy into `destination` when given.
    bool RecordIndices(const uint16_t* indices, int32_t start, int32_t count, uint16_t* destination);
    bool RecordIndices(const uint32_t* values, int32_t start, int32_t count, uint16_t* destination);
    int32_t m_numIndices = 0;
    int32_t m_usage = 0;
    uint16_t m_smallestIndex = 65535, m_largestIndex = 0;
    UninitializedRanges m_pending;
};

class Context3DVertexBuffer : public Context3DResource {
public:
    using Context3DResource::Context3DResource;
    int32_t GetType() const override { return 6; }
    bool IsValid() const override { return m_numVertices != 0 && m_data32PerVertex != 0; }
    virtual bool UploadBytes(const uint8_t* bytes, int32_t rowBytes, int32_t startVertex, int32_t numVertices) = 0;
    virtual bool UploadNumbers(const double* numbers, int32_t startVertex, int32_t numVertices) = 0;
    virtual bool Allocate(int32_t numVertices, int32_t data32PerVertex) = 0;
    int32_t m_numVertices = 0, m_data32PerVertex = 0;
    int32_t m_usage = 0;
    UninitializedRanges m_pending;
};

bool IsPowerOfTwo(int32_t n);
// The bit length of a | b | c: a 256 x 64 texture has 9 levels.
int32_t CountMipLevels(uint32_t a, uint32_t b, uint32_t c);
// Whether a compressed-texture container of this format can fill a texture of this format.
bool IsQuartexFormatCompatible(int32_t textureFormat, int32_t quartexFormat);

// A render target of the back-end (the back buffer is one too); the render stage drives it.
class Context3DRenderSurface {
public:
    virtual ~Context3DRenderSurface() = default;
    // Whether the current allocation fits; the size the back-end would allocate goes to the out values.
    virtual bool Matches(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
                         int32_t variant, int32_t* outWidth, int32_t* outHeight) const = 0;
    virtual bool Configure(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
                           int32_t variant, bool primary) = 0;
    virtual bool Activate() { return true; }
    virtual bool BindTarget(Context3DTextureBase* texture, int32_t face) = 0;
    virtual void Resolve(Context3DTextureBase* texture, int32_t face) = 0;
    virtual bool AttachColor(Context3DTextureBase* texture, int32_t face, int32_t colorOutput) = 0;
    virtual void DetachColor(Context3DTextureBase* texture, int32_t face, int32_t colorOutput) = 0;
    // The back buffer's one clear of depth and stencil is not wanted any more.
    virtual void MarkInitialClearDone() {}
};
