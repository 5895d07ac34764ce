#include "core/videocodec/StageVideoStreamLayout.h"

#include <algorithm>

namespace {

PlaneRect Intersect(const PlaneRect& a, const PlaneRect& b) {
    PlaneRect out{std::max(a.left, b.left), std::min(a.right, b.right), std::max(a.top, b.top),
                  std::min(a.bottom, b.bottom)};
    return out.left < out.right && out.top < out.bottom ? out : PlaneRect{};
}

// The side of the picture shown: the video's side, scaled to the viewport's part the destination
// keeps unless the sink scales by itself, then zoomed.
int32_t ScaledSide(int32_t video, int32_t viewPort, int32_t destination, bool sinkScales, double zoom) {
    const double scale = sinkScales || destination == 0 ? 1.0 : double(viewPort) / double(destination);
    return static_cast<int32_t>(static_cast<int32_t>(video * scale) / zoom);
}

// The first edge of the part shown: centred, then moved by the pan of its own offset.
int32_t PannedStart(int32_t video, int32_t scaled, double pan) {
    const int32_t centred = (video - scaled) / 2;
    return static_cast<int32_t>(centred + centred * pan);
}

}  // namespace

void StageVideoStreamLayout::Update(const PlaneRect& viewPortPixels, const PlaneRect* clip, const double zoom[2],
                                    const double pan[2], StageVideoStreamSink* sink) {
    const PlaneRect destination = clip != nullptr ? Intersect(viewPortPixels, *clip) : viewPortPixels;
    PlaneRect source = m_lastSource;
    if (sink != nullptr) {
        int32_t width = 0;
        int32_t height = 0;
        sink->VideoSize(&width, &height);
        const bool sinkScales = sink->Mode() == kSinkScales;
        const int32_t scaledWidth = ScaledSide(width, viewPortPixels.width(), destination.width(), sinkScales, zoom[0]);
        const int32_t scaledHeight =
            ScaledSide(height, viewPortPixels.height(), destination.height(), sinkScales, zoom[1]);
        source.left = PannedStart(width, scaledWidth, pan[0]);
        source.top = PannedStart(height, scaledHeight, pan[1]);
        source.right = source.left + scaledWidth;
        source.bottom = source.top + scaledHeight;
        if (sinkScales && (!(source == m_lastSource) || !(destination == sink->destination))) {
            sink->SetTargetRects(destination, source);
            sink->destination = destination;
        }
    }
    m_lastSource = source;
}
