#include "vp6enc/resize.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vp6enc/encoderconfig.h"
#include "vp6enc/on2mem.h"
#include "vp6enc/scalers.h"

namespace vp6enc {

namespace {

// The reducing scalers of the fast paths: ratio x 10 / scale of 8 (5 -> 4), 6 (5 -> 3) or 5 (2 -> 1).
struct Reducer {
  int inputs = 0;
  int outputs = 0;
  LineScaler line = nullptr;
  BandScaler band = nullptr;
};
constexpr int kMaxGroupInputs = 5;
constexpr int kHalvingBandLines = 9;
constexpr int kBandLines = 11;

Reducer ReducerFor(int ratio, int scale, bool filteredBand) {
  switch (scale > 0 ? ratio * 10 / scale : 0) {
    case 8: return {5, 4, Scalers.horizontalLine_5_4, Scalers.verticalBand_5_4};
    case 6: return {5, 3, Scalers.horizontalLine_5_3, Scalers.verticalBand_5_3};
    case 5:
      return {2, 1, Scalers.horizontalLine_2_1, filteredBand ? Scalers.verticalBand_2_1_i : Scalers.verticalBand_2_1};
    default: return {};
  }
}

// One row through the line scaler; a last group the row does not fill repeats its last sample.
void ScaleRow(const uint8_t* s, int sourceLength, uint8_t* d, int destLength, const Reducer& r) {
  const int groups = (destLength + r.outputs - 1) / r.outputs;
  const int whole = std::min(groups, sourceLength / r.inputs);
  const int wholeOutputs = std::min(whole * r.outputs, destLength);
  r.line(s, static_cast<uint32_t>(whole * r.inputs), d, static_cast<uint32_t>(wholeOutputs));
  for (int g = whole; g < groups; ++g) {
    uint8_t in[kMaxGroupInputs], out[kMaxGroupInputs];
    for (int k = 0; k < r.inputs; ++k) in[k] = s[std::min(g * r.inputs + k, sourceLength - 1)];
    r.line(in, static_cast<uint32_t>(r.inputs), out, static_cast<uint32_t>(r.outputs));
    for (int k = 0; k < r.outputs && g * r.outputs + k < destLength; ++k) d[g * r.outputs + k] = out[k];
  }
}

// The rows of `rows` (each `width` wide) in bands through the band scaler. Scratch row 0 holds
// the line above the band, which the filtered 2 -> 1 band reads: for the first band the first
// line. Lines beyond the last are the last line.
void ScaleBands(const uint8_t* rows, int width, int sourceHeight, uint8_t* d, int destStride, int destHeight,
                const Reducer& r) {
  const int bands = (destHeight + r.outputs - 1) / r.outputs;
  // Scratch: the line above, the band's lines and its outputs.
  std::vector<uint8_t> scratch(static_cast<size_t>(width) * (1 + r.inputs + r.outputs));
  uint8_t* band = scratch.data() + width;
  uint8_t* out = band + static_cast<size_t>(width) * r.inputs;
  auto line = [&](int y) { return rows + static_cast<size_t>(std::clamp(y, 0, sourceHeight - 1)) * width; };
  for (int b = 0; b < bands; ++b) {
    const int first = b * r.inputs;
    std::memcpy(scratch.data(), line(first - 1), width);
    for (int k = 0; k < r.inputs; ++k) std::memcpy(band + static_cast<size_t>(k) * width, line(first + k), width);
    r.band(band, static_cast<uint32_t>(width), out, static_cast<uint32_t>(width), static_cast<uint32_t>(width));
    for (int k = 0; k < r.outputs && b * r.outputs + k < destHeight; ++k) {
      std::memcpy(d + static_cast<intptr_t>(b * r.outputs + k) * destStride, out + static_cast<size_t>(k) * width, width);
    }
  }
}

void ScaleGeneric(const uint8_t* s, int step, int sourceLength, uint8_t* d, int destStep, int destLength, int scale,
                  int ratio, bool vertical, int interlaced) {
  if (ratio == 1 && scale == 2) {
    if (vertical && interlaced == 0) Scale1D_2t1_i(s, step, scale, sourceLength, d, destStep, ratio, destLength);
    else Scale1D_2t1_ps(s, step, scale, sourceLength, d, destStep, ratio, destLength);
  } else {
    Scale1D_c(s, step, scale, sourceLength, d, destStep, ratio, destLength);
  }
}

// The generic vertical pass, band by band over C = band lines - 1 line steps: each band's column
// is scaled afresh from scratch row 0, the last line of the band before (the first line for the
// first band), so a band's first output is that line.
void ScaleGenericBands(const uint8_t* rows, int width, int sourceHeight, uint8_t* d, int destStride, int destHeight,
                       int bandLines, int scale, int ratio, int interlaced) {
  const int steps = std::max(bandLines - 1, 1);
  const bool taller = destHeight > sourceHeight;
  // Ratios far from 1 would give bands of no line: at least one either way.
  const int sourcePerBand = std::max(taller ? steps * sourceHeight / destHeight : steps, 1);
  const int destPerBand = std::max(taller ? steps : steps * ratio / std::max(scale, 1), 1);
  std::vector<uint8_t> scratch(static_cast<size_t>(width) * (sourcePerBand + 1));
  auto line = [&](int y) { return rows + static_cast<size_t>(std::min(y, sourceHeight - 1)) * width; };
  std::memcpy(scratch.data(), line(0), width);
  int next = 1;
  for (int written = 0; written < destHeight; written += destPerBand) {
    for (int k = 1; k <= sourcePerBand; ++k, ++next) {
      std::memcpy(scratch.data() + static_cast<size_t>(k) * width, line(next), width);
    }
    const int outputs = std::min(destPerBand, destHeight - written);
    uint8_t* out = d + static_cast<intptr_t>(written) * destStride;
    for (int x = 0; x < width; ++x) {
      ScaleGeneric(scratch.data() + x, width, sourcePerBand + 1, out + x, destStride, outputs, scale, ratio, true,
                   interlaced);
    }
    std::memcpy(scratch.data(), scratch.data() + static_cast<size_t>(sourcePerBand) * width, width);
  }
}

}  // namespace

void Scale1D_c(const uint8_t* s, int step, int a, int sourceLength, uint8_t* d, int destStep, int c, int destLength) {
  if (c <= 0 || sourceLength <= 0) return;
  int g = 0, i = 0;
  for (int k = 0; k < destLength; ++k) {
    const int p0 = s[std::min(i, sourceLength - 1) * step];
    const int p1 = s[std::min(i + 1, sourceLength - 1) * step];
    d[k * destStep] = static_cast<uint8_t>((c / 2 + (c - g) * p0 + g * p1) / c);
    g += a;
    while (g > c) {
      g -= c;
      ++i;
    }
  }
}

void Scale1D_2t1_ps(const uint8_t* s, int step, int, int sourceLength, uint8_t* d, int destStep, int, int destLength) {
  for (int k = 0; k < destLength; ++k) d[k * destStep] = s[std::min(2 * k, sourceLength - 1) * step];
}

void Scale1D_2t1_i(const uint8_t* s, int step, int, int sourceLength, uint8_t* d, int destStep, int, int destLength) {
  auto at = [&](int i) { return static_cast<int>(s[std::clamp(i, 0, sourceLength - 1) * step]); };
  for (int k = 0; k < destLength; ++k) {
    d[k * destStep] = k == 0 ? static_cast<uint8_t>(at(0))
                             : static_cast<uint8_t>((3 * (at(2 * k - 1) + at(2 * k + 1)) + 10 * at(2 * k) + 8) >> 4);
  }
}

void Scale2D(const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight, uint8_t* dest, int destStride,
             int destWidth, int destHeight, int bandLines, int hScale, int hRatio, int vScale, int vRatio,
             int interlaced) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || destWidth <= 0 || destHeight <= 0) return;
  const Reducer across = ReducerFor(hRatio, hScale, false);
  const Reducer down = ReducerFor(vRatio, vScale, interlaced == 0);
  // The line and band scalers only when both directions have one; else the generic scalers.
  const bool fast = across.line != nullptr && down.band != nullptr;
  // Horizontal pass into a scratch picture, then the vertical pass in bands.
  std::vector<uint8_t> rows(static_cast<size_t>(destWidth) * sourceHeight);
  for (int y = 0; y < sourceHeight; ++y) {
    const uint8_t* line = source + static_cast<intptr_t>(y) * sourceStride;
    uint8_t* scaled = rows.data() + static_cast<size_t>(y) * destWidth;
    if (fast) ScaleRow(line, sourceWidth, scaled, destWidth, across);
    else ScaleGeneric(line, 1, sourceWidth, scaled, 1, destWidth, hScale, hRatio, false, interlaced);
  }
  if (sourceHeight == destHeight) {
    for (int y = 0; y < destHeight; ++y) std::memcpy(dest + y * destStride, rows.data() + y * destWidth, destWidth);
    return;
  }
  if (fast) {
    ScaleBands(rows.data(), destWidth, sourceHeight, dest, destStride, destHeight, down);
    return;
  }
  ScaleGenericBands(rows.data(), destWidth, sourceHeight, dest, destStride, destHeight, bandLines, vScale, vRatio,
                    interlaced);
}

void On2ScaleFrame(const SourceImage* s, SourceImage* d, int bandLines, int hScale, int hRatio, int vScale, int vRatio,
                   int interlaced) {
  if (hScale <= 0 || hRatio <= 0 || vScale <= 0 || vRatio <= 0) hScale = hRatio = vScale = vRatio = 1;
  const int w = (s->lumaWidth * hRatio + hScale - 1) / hScale;
  const int h = (s->lumaHeight * vRatio + vScale - 1) / vScale;
  const int W = d->lumaWidth, H = d->lumaHeight;
  auto plane = [&](const uint8_t* sp, int ss, int sw, int sh, uint8_t* dp, int ds, int dw, int dh, int pw, int ph) {
    pw = std::min(pw, dw);
    ph = std::min(ph, dh);
    Scale2D(sp, ss, sw, sh, dp, ds, pw, ph, bandLines, hScale, hRatio, vScale, vRatio, interlaced);
    for (int y = 0; y < ph; ++y) {
      uint8_t* line = dp + y * ds;
      for (int x = std::max(pw - 1, 0); x < dw; ++x) line[x] = line[std::max(pw - 2, 0)];
    }
    for (int y = std::max(ph - 1, 0); y < dh; ++y) {
      std::memcpy(dp + y * ds, dp + std::max(ph - 2, 0) * ds, dw);
    }
  };
  plane(s->y, s->lumaStride, s->lumaWidth, s->lumaHeight, d->y, d->lumaStride, W, H, w, h);
  plane(s->u, s->chromaStride, s->chromaWidth, s->chromaHeight, d->u, d->chromaStride, W / 2, H / 2, w / 2, h / 2);
  plane(s->v, s->chromaStride, s->chromaWidth, s->chromaHeight, d->v, d->chromaStride, W / 2, H / 2, w / 2, h / 2);
}

TempFilterFunction tempFilter = tempFilter_c;

void PreProc_MachineSpecificConfig() { tempFilter = tempFilter_c; }

int InitPreProc(PreProcState* state, int bytes) {
  DeletePreProc(state);
  if (bytes <= 0) return 0;
  state->history = static_cast<uint8_t*>(on2_memalign(32, static_cast<size_t>(bytes) * 8 + 32));
  state->reciprocal = static_cast<int32_t*>(on2_memalign(32, 256 * sizeof(int32_t)));
  if (!state->history || !state->reciprocal) {
    DeletePreProc(state);
    return 0;
  }
  for (int k = 1; k <= 254; ++k) state->reciprocal[k] = 65536 / k;
  state->bytes = bytes;
  state->frameCounter = 0;
  return 1;
}

void DeletePreProc(PreProcState* state) {
  on2_free(state->history);
  on2_free(state->reciprocal);
  state->history = nullptr;
  state->reciprocal = nullptr;
  state->bytes = 0;
}

void tempFilter_c(PreProcState* state, const uint8_t* source, uint8_t* dest, int length, int strength) {
  if (!state->history) return;
  length = std::min(length, state->bytes);
  if (state->frameCounter == 0) {
    for (int i = 0; i < length; ++i) {
      std::memset(state->history + 7 * i, source[i], 7);
      dest[i] = source[i];
    }
  } else {
    const int slot = state->frameCounter % 7;
    for (int i = 0; i < length; ++i) {
      uint8_t* h = state->history + 7 * i;
      const int x = source[i];
      h[slot] = static_cast<uint8_t>(x);
      int W = 0, S = 0;
      for (int j = 0; j < 7; ++j) {
        const int d = x - h[j];
        const int w = 16 - std::min(16, 3 * ((d * d) >> strength));
        W += w;
        S += w * h[j];
      }
      dest[i] = static_cast<uint8_t>((static_cast<int64_t>(state->reciprocal[W]) * (S + W / 2)) >> 16);
    }
  }
  ++state->frameCounter;
}

namespace {

void CopyOrResizeOne(CompressorInstance* cpi, bool reset) {
  {
    if (!cpi->valid) return;
    const int W = cpi->width, H = cpi->height;
    SourceImage& in = cpi->internal;
    in.lumaWidth = W;
    in.lumaHeight = H;
    in.lumaStride = W;
    in.chromaWidth = W / 2;
    in.chromaHeight = H / 2;
    in.chromaStride = W / 2;
    in.y = cpi->sourceBuffer;
    in.u = in.y + W * H;
    in.v = in.y + W * H * 5 / 4;
    in.alpha = nullptr;
    const SourceImage& s = cpi->source;
    if (s.lumaWidth == W && s.lumaHeight == H) {
      for (int y = 0; y < H; ++y) std::memcpy(in.y + y * W, s.y + static_cast<intptr_t>(y) * s.lumaStride, W);
      for (int y = 0; y < H / 2; ++y) {
        std::memcpy(in.u + y * (W / 2), s.u + static_cast<intptr_t>(y) * s.chromaStride, W / 2);
        std::memcpy(in.v + y * (W / 2), s.v + static_cast<intptr_t>(y) * s.chromaStride, W / 2);
      }
    } else {
      // Bands of 9 lines halve the height in whole steps; any other ratio takes bands of 11.
      const int bandLines = s.lumaHeight == 2 * H ? kHalvingBandLines : kBandLines;
      On2ScaleFrame(&s, &in, bandLines, cpi->hScale, cpi->hRatio, cpi->vScale, cpi->vRatio, 0);
    }
    if (cpi->noiseSensitivity) {
      if (reset) cpi->preproc.frameCounter = 0;
      tempFilter(&cpi->preproc, in.y, in.y, W * H * 3 / 2, cpi->noiseSensitivity);
    }
  }
}

}  // namespace

void CopyOrResize(CompressorInstance* instances, bool reset) {
  for (int j = 0; j < instances->instanceCount; ++j) CopyOrResizeOne(&instances[j], reset);
}

int32_t ResizeFrameTo(CompressorInstance* cpi, int hs, int hr, int vs, int vr) {
  if (hs <= 0 || hr <= 0 || vs <= 0 || vr <= 0) hs = hr = vs = vr = 1;
  cpi->hScale = hs;
  cpi->hRatio = hr;
  cpi->vScale = vs;
  cpi->vRatio = vr;
  const int Ws = cpi->source.lumaWidth, Hs = cpi->source.lumaHeight;
  const int W = 16 * (((Ws * hr + hs - 1) / hs + 15) / 16);
  const int H = 16 * (((Hs * vr + vs - 1) / vs + 15) / 16);
  ChangeEncoderSize(cpi, W, H);
  CopyOrResizeOne(cpi, true);
  const int64_t kbits = cpi->keyFrameTargetBase;
  const int64_t target = std::min<int64_t>(cpi->targetBitsPerSecond / 2, Ws + Hs > 0 ? (W + H) * kbits / (Ws + Hs) : 0);
  cpi->keyFrameTarget = static_cast<int32_t>(target);
  return cpi->keyFrameTarget;
}

void ResizeFrame(CompressorInstance* instances) {
  static const int kSteps[6][4] = {{1, 1, 1, 1}, {5, 4, 1, 1}, {5, 4, 5, 4}, {5, 3, 5, 4}, {5, 3, 5, 3}, {2, 1, 2, 1}};
  for (int j = 0; j < instances->instanceCount; ++j) {
    CompressorInstance* cpi = &instances[j];
    if (cpi->forcedInternalSize) {
      ResizeFrameTo(cpi, cpi->forcedHScale, cpi->forcedHRatio, cpi->forcedVScale, cpi->forcedVRatio);
    } else {
      const int s = cpi->resampleStep >= 1 && cpi->resampleStep <= 5 ? cpi->resampleStep : 0;
      ResizeFrameTo(cpi, kSteps[s][0], kSteps[s][1], kSteps[s][2], kSteps[s][3]);
    }
  }
}

}  // namespace vp6enc
