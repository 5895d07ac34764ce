#pragma once
// The sampler and direct converter of a video bitmap (format 6 with a video source): the source's
// rows read through the painting thread's scratch row, so a scaled run reads each source pixel
// once and the next subscanline of the same row reads none.

#include <cstdint>

#include "core/raster/BitmapSamplers.h"

class VideoSource;

// Source pixels one run may cover through the scratch row; a run spreading wider (a picture
// shrunk far) reads its pixels one by one.
inline constexpr int64_t kMaxVideoRowPixels = 32768;

// The scratch row's key of the source row v >> 16 from column u >> 16.
int32_t VideoRowKey(int32_t u, int32_t v);
// The painting thread's index (the sampler's raster's), or the owner's.
int32_t VideoThreadIndex(const BitmapSampler& sampler);

// n wide pixels nearest to the run's positions; transparent without a decoded picture.
void SampleNearestVideo(BitmapSampler* sampler, int32_t position[2], int32_t n, RPixel* span);
// n target pixels filtered along x as ConvertSource filters a surface's row, the source's alpha kept.
void ConvertVideo(BitmapSampler* sampler, int32_t position[2], int32_t n, uint32_t* out);
