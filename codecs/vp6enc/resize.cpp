#include "vp6enc/resize.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vp6enc/encoderconfig.h"
#include "vp6enc/on2mem.h"

namespace vp6enc {

namespace {

inline uint8_t Weighted(int a, int wa, int b, int wb) { return static_cast<uint8_t>((a * wa + b * wb + 128) >> 8); }

// The reducing line scalers: groups of 5 (or 2) inputs give 4, 3 (or 1) outputs.
void ScaleLine(const uint8_t* s, int step, int sourceLength, uint8_t* d, int destStep, int destLength, int kind) {
  auto at = [&](int i) { return s[std::min(i, sourceLength - 1) * step]; };
  int out = 0;
  for (int g = 0; out < destLength; g += (kind == 2 ? 2 : 5)) {
    const int x0 = at(g), x1 = at(g + 1), x2 = at(g + 2), x3 = at(g + 3), x4 = at(g + 4);
    uint8_t v[4];
    int n;
    if (kind == 8) {  // 5 -> 4
      v[0] = static_cast<uint8_t>(x0);
      v[1] = Weighted(x1, 192, x2, 64);
      v[2] = Weighted(x2, 128, x3, 128);
      v[3] = Weighted(x3, 64, x4, 192);
      n = 4;
    } else if (kind == 6) {  // 5 -> 3
      v[0] = static_cast<uint8_t>(x0);
      v[1] = Weighted(x1, 85, x2, 171);
      v[2] = Weighted(x3, 171, x4, 85);
      n = 3;
    } else {  // 2 -> 1
      v[0] = static_cast<uint8_t>(x0);
      n = 1;
    }
    for (int k = 0; k < n && out < destLength; ++k) d[(out++) * destStep] = v[k];
  }
}

int FastKind(int ratio, int scale) {
  const int k = scale > 0 ? ratio * 10 / scale : 0;
  return (k == 5 || k == 6 || k == 8) ? (k == 5 ? 2 : k) : 0;
}

void ScaleAlong(const uint8_t* s, int step, int sourceLength, uint8_t* d, int destStep, int destLength, int scale,
                int ratio, bool vertical, int interlaced) {
  const int kind = FastKind(ratio, scale);
  if (kind == 2 && vertical && interlaced == 0) {
    Scale1D_2t1_i(s, step, scale, sourceLength, d, destStep, ratio, destLength);
  } else if (kind != 0) {
    ScaleLine(s, step, sourceLength, d, destStep, destLength, kind);
  } else if (ratio == 1 && scale == 2) {
    Scale1D_2t1_ps(s, step, scale, sourceLength, d, destStep, ratio, destLength);
  } else {
    Scale1D_c(s, step, scale, sourceLength, d, destStep, ratio, destLength);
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
             int destWidth, int destHeight, int hScale, int hRatio, int vScale, int vRatio, int interlaced) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || destWidth <= 0 || destHeight <= 0) return;
  // Horizontal pass into a scratch picture, then the vertical pass per column; the band-wise
  // order of the scaler gives the same values.
  std::vector<uint8_t> rows(static_cast<size_t>(destWidth) * sourceHeight);
  for (int y = 0; y < sourceHeight; ++y) {
    const uint8_t* line = source + static_cast<intptr_t>(y) * sourceStride;
    ScaleAlong(line, 1, sourceWidth, rows.data() + static_cast<size_t>(y) * destWidth, 1, destWidth, hScale, hRatio,
               false, interlaced);
  }
  if (sourceHeight == destHeight) {
    for (int y = 0; y < destHeight; ++y) std::memcpy(dest + y * destStride, rows.data() + y * destWidth, destWidth);
    return;
  }
  for (int x = 0; x < destWidth; ++x) {
    ScaleAlong(rows.data() + x, destWidth, sourceHeight, dest + x, destStride, destHeight, vScale, vRatio, true,
               interlaced);
  }
}

void On2ScaleFrame(const SourceImage* s, SourceImage* d, int hScale, int hRatio, int vScale, int vRatio,
                   int interlaced) {
  if (hScale <= 0 || hRatio <= 0 || vScale <= 0 || vRatio <= 0) hScale = hRatio = vScale = vRatio = 1;
  const int w = (s->lumaWidth * hRatio + hScale - 1) / hScale;
  const int h = (s->lumaHeight * vRatio + vScale - 1) / vScale;
  const int W = d->lumaWidth, H = d->lumaHeight;
  auto plane = [&](const uint8_t* sp, int ss, int sw, int sh, uint8_t* dp, int ds, int dw, int dh, int pw, int ph) {
    pw = std::min(pw, dw);
    ph = std::min(ph, dh);
    Scale2D(sp, ss, sw, sh, dp, ds, pw, ph, hScale, hRatio, vScale, vRatio, interlaced);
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
      On2ScaleFrame(&s, &in, cpi->hScale, cpi->hRatio, cpi->vScale, cpi->vRatio, 0);
    }
    if (cpi->noiseSensitivity) {
      if (reset) cpi->preproc.frameCounter = 0;
      tempFilter_c(&cpi->preproc, in.y, in.y, W * H * 3 / 2, cpi->noiseSensitivity);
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
