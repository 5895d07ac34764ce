#pragma once
// What stands behind a StageVideo: the surface's colour conversion, viewport, zoom, pan and
// depth with the rectangles where its picture lands in the window (`StageVideoSurface`), and a
// ring of up to 24 picture slots that a decoder fills while the compositor shows another
// (`BaseFlipChain`). The view supplies the per-slot surfaces and its geometry. Player thread.

#include <atomic>
#include <cstdint>
#include <functional>

class ShaderCode;

// What the surfaces ask of the view that shows them.
class StageVideoView {
public:
    virtual ~StageVideoView() = default;
    // The stage rectangle in window coordinates (left, right, top, bottom) and the window offset.
    virtual void GetStageRect(int32_t rect[4], int32_t offset[2]) const = 0;
    virtual bool IsFullScreen() const { return false; }
    // The movie's stage size; false when unknown.
    virtual bool GetMovieSize(int32_t* width, int32_t* height) const = 0;
    // Whether the view fits the movie into the stage, keeping its aspect.
    virtual bool FitsMovie() const { return true; }
};

class StageVideoSurface {
public:
    static constexpr int32_t kUnknown = 0x7FFFFFF;
    static constexpr uint8_t kFlagKeepStageRect = 0x01;
    static constexpr uint8_t kFlagClipToStage = 0x02;
    static constexpr uint8_t kFlagMirror = 0x04;
    static constexpr uint8_t kFlagNoFit = 0x10;

    explicit StageVideoSurface(StageVideoView* owner);
    virtual ~StageVideoSurface() = default;
    StageVideoSurface(const StageVideoSurface&) = delete;
    StageVideoSurface& operator=(const StageVideoSurface&) = delete;

    void SetColorMatrix(const float* matrix, int32_t type, float lumaOffset);
    void GetColorSpace(int32_t* code, bool* fullRange) const;
    // A script colour-space list index into a type (0, 16, 1, 17, 2, 18, 3, 19); false past 7.
    static bool MapColorSpaceIndex(int32_t index, int32_t* type);
    // The compositor's pixel shader for a surface, appended to code and ended: the sampling body
    // (sample appends it and answers the temporary register that holds the colour); for a
    // surface without alpha, a constant (1, 1, 1, 1) whose w is moved into that register's
    // alpha; then the register moved whole into the colour output.
    static void BuildSurfaceShader(bool hasAlpha, const std::function<uint32_t(ShaderCode&)>& sample, ShaderCode* code);
    void SetZoomPan(const double zoom[2], const double pan[2]);
    void SetViewPort(const int32_t rect[4]);
    void SetSourceRect(const int32_t rect[4]);
    // The fitted rectangle of the movie inside the stage; false when none applies.
    bool FitAspect(const int32_t stageRect[4], int32_t out[4]) const;
    bool ComputeDestRect(int32_t dst[4], int32_t src[4], bool useViewPortSize);
    void UpdateGeometry(bool force, bool useViewPortSize);
    // The View's layout: the plane covers windowRect {left, right, top, bottom} in window
    // pixels, shows the picture panned and zoomed, at z among the planes; the picture's
    // rectangles follow.
    void PlaceInWindow(const int32_t windowRect[4], const double pan[2], const double zoom[2], int32_t z);

    virtual uint8_t PrepareGeometry() = 0;
    virtual void ApplyGeometry() = 0;
    // The picture's visible rectangle (left, right, top, bottom).
    virtual void GetVisibleRect(int32_t rect[4]) const;

    int32_t width = 0;
    int32_t height = 0;
    int32_t state = 1;
    uint8_t geometryFlags = 0;
    int32_t srcRect[4] = {0, 0, 0, 0};
    int32_t dstRect[4] = {0, 0, 0, 0};
    float colorMatrix[9] = {};
    int32_t colorCode = -1;
    float lumaOffset = 16.0f;
    int32_t viewPort[4] = {0, 0, 0, 0};
    int32_t stageRect[4] = {kUnknown, 0, 0, 0};
    float zoom[2] = {1.0f, 1.0f};
    float pan[2] = {0.0f, 0.0f};
    bool frameReady = false;
    int32_t depth = 0;
    int32_t appliedDepth = -1;

protected:
    StageVideoView* m_owner;
    int32_t m_sourceRect[4] = {0, 0, 0, 0};
    bool m_hasSourceRect = false;
};

class BaseFlipChain : public StageVideoSurface {
public:
    static constexpr int32_t kMaxSlots = 24;

    explicit BaseFlipChain(StageVideoView* owner);
    ~BaseFlipChain() override = default;

    // A free slot's surface at the size (the ring grows to 24); null when none can be had.
    void* AcquireSlot(int32_t width, int32_t height);
    // -1: the slot after the current one.
    void* GetSlot(int32_t index) const;
    void ReleaseUnusedSlots();
    bool ResizeSlots(int32_t width, int32_t height);

    // A decoded 4:2:0 picture (planes Y, Cb, Cr with their strides) written into a free slot and
    // made the current one, with the colour conversion of its colour space and range, by a chain
    // that converts on the GPU; false for chains that take pictures another way.
    virtual bool ShowPlanarPicture(const uint8_t* const /*planes*/[3], const int32_t /*strides*/[3], int32_t /*width*/,
                                   int32_t /*height*/, int32_t /*colorSpace*/, bool /*fullRange*/) {
        return false;
    }
    // The chains that take planar pictures count themselves in and out: while any exist, decoders
    // keep their pictures' planes beside the converted pixels (any thread).
    static void CountPlanarChain(bool added) { s_planarChains.fetch_add(added ? 1 : -1); }
    static bool PlanarChainsExist() { return s_planarChains.load() > 0; }

    virtual void* CreateSlotSurface(int32_t width, int32_t height) = 0;
    virtual void DestroySlotSurface(void* surface) = 0;
    virtual void* ResizeSlotSurface(void* surface, int32_t width, int32_t height) = 0;

    int32_t slotCount = 2;
    int32_t current = -1;
    uint8_t slotBusy[kMaxSlots] = {};
    void* slots[kMaxSlots] = {};

private:
    static inline std::atomic<int32_t> s_planarChains{0};
};
