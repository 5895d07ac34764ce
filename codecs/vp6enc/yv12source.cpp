#include "vp6enc/yv12source.h"

#include <cstdlib>
#include <cstring>

#include "vp6enc/on2mem.h"

namespace vp6enc {

ColourConverter RGB32toYV12 = nullptr;
ColourConverter RGB24toYV12 = nullptr;
ColourConverter UYVYtoYV12 = nullptr;
ColourConverter YUY2toYV12 = nullptr;
ColourConverter YVYUtoYV12 = nullptr;

namespace {

// 15-bit fixed point; 540672 is 16.5 and 4210688 is 128.5, the offsets with rounding folded in.
int32_t YRMult[256], YGMult[256], YBMult[256], URMult[256], UGMult[256], UBVRMult[256], VGMult[256], VBMult[256];

void FillTables() {
  for (int i = 0; i < 256; ++i) {
    YRMult[i] = 540672 + 8421 * i;
    YGMult[i] = 16515 * i;
    YBMult[i] = 3211 * i;
    URMult[i] = 4210688 - 4849 * i;
    UGMult[i] = -9535 * i;
    UBVRMult[i] = 14385 * i;
    VGMult[i] = 4210688 - 12058 * i;
    VBMult[i] = -2326 * i;
  }
}

// Converts packed RGB with the given byte offsets of R, G and B in a pixel.
void RgbToYV12(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v, int sourceStride,
               int lumaStride, int pixelBytes, int r, int g, int b) {
  const int chromaStride = lumaStride / 2;
  for (int row = 0; row + 1 < height; row += 2) {
    const uint8_t* line0 = source + static_cast<intptr_t>(row) * sourceStride;
    const uint8_t* line1 = line0 + sourceStride;
    uint8_t* y0 = y + static_cast<intptr_t>(row) * lumaStride;
    uint8_t* y1 = y0 + lumaStride;
    uint8_t* uo = u + static_cast<intptr_t>(row / 2) * chromaStride;
    uint8_t* vo = v + static_cast<intptr_t>(row / 2) * chromaStride;
    for (int col = 0; col + 1 < width; col += 2) {
      const uint8_t* p[4] = {line0 + col * pixelBytes, line0 + (col + 1) * pixelBytes, line1 + col * pixelBytes,
                             line1 + (col + 1) * pixelBytes};
      uint8_t* yo[4] = {y0 + col, y0 + col + 1, y1 + col, y1 + col + 1};
      int sr = 0, sg = 0, sb = 0;
      for (int k = 0; k < 4; ++k) {
        *yo[k] = static_cast<uint8_t>((YRMult[p[k][r]] + YGMult[p[k][g]] + YBMult[p[k][b]]) >> 15);
        sr += p[k][r];
        sg += p[k][g];
        sb += p[k][b];
      }
      const int mr = (sr + 2) >> 2, mg = (sg + 2) >> 2, mb = (sb + 2) >> 2;
      uo[col / 2] = static_cast<uint8_t>((URMult[mr] + UGMult[mg] + UBVRMult[mb]) >> 15);
      vo[col / 2] = static_cast<uint8_t>((UBVRMult[mr] + VGMult[mg] + VBMult[mb]) >> 15);
    }
  }
}

void PackedToYV12(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v, int sourceStride,
                  int lumaStride, int y0Byte, int y1Byte, int uByte, int vByte) {
  const int chromaStride = lumaStride / 2;
  for (int row = 0; row + 1 < height; row += 2) {
    const uint8_t* line0 = source + static_cast<intptr_t>(row) * sourceStride;
    const uint8_t* line1 = line0 + sourceStride;
    uint8_t* ya = y + static_cast<intptr_t>(row) * lumaStride;
    uint8_t* yb = ya + lumaStride;
    uint8_t* uo = u + static_cast<intptr_t>(row / 2) * chromaStride;
    uint8_t* vo = v + static_cast<intptr_t>(row / 2) * chromaStride;
    for (int col = 0; col + 1 < width; col += 2) {
      const uint8_t* a = line0 + col * 2;
      const uint8_t* b = line1 + col * 2;
      ya[col] = a[y0Byte];
      ya[col + 1] = a[y1Byte];
      yb[col] = b[y0Byte];
      yb[col + 1] = b[y1Byte];
      uo[col / 2] = static_cast<uint8_t>((a[uByte] + b[uByte]) >> 1);
      vo[col / 2] = static_cast<uint8_t>((a[vByte] + b[vByte]) >> 1);
    }
  }
}

constexpr uint32_t kDib = MakeFourcc('D', 'I', 'B', ' ');
constexpr uint32_t kI420 = MakeFourcc('I', '4', '2', '0');
constexpr uint32_t kYV12 = MakeFourcc('Y', 'V', '1', '2');
constexpr uint32_t kY12I = MakeFourcc('Y', '1', '2', 'I');
constexpr uint32_t kYUY2 = MakeFourcc('Y', 'U', 'Y', '2');
constexpr uint32_t kYVYU = MakeFourcc('Y', 'V', 'Y', 'U');
constexpr uint32_t kUYVY = MakeFourcc('U', 'Y', 'V', 'Y');
constexpr uint32_t kYV16 = MakeFourcc('Y', 'V', '1', '6');
constexpr uint32_t kYVU9 = MakeFourcc('Y', 'V', 'U', '9');
constexpr uint32_t kO2YA = MakeFourcc('O', '2', 'Y', 'A');

// Copies rows of `rowBytes` from the input into a scratch plane of stride `stride`, placing
// them from scratch row `firstRow`.
void CopyRows(const uint8_t* input, int inputStride, int rowBytes, int rows, uint8_t* plane, int stride,
              int firstRow) {
  for (int row = 0; row < rows; ++row) {
    std::memcpy(plane + static_cast<intptr_t>(firstRow + row) * stride, input + static_cast<intptr_t>(row) * inputStride,
                rowBytes);
  }
}

// With an odd width or height the last pixel column or row of packed pixels in the scratch
// is paired with a copy of itself rather than with the zero padding, so that the chroma
// sample it shares is the picture's own colour. `firstRow` is where CopyRows put the rows.
void ReplicateOddEdges(uint8_t* scratch, int pixelBytes, int W, int H, int w, int h, int firstRow) {
  const size_t stride = static_cast<size_t>(pixelBytes) * W;
  if (w % 2 == 1 && w < W) {
    for (int row = firstRow; row < firstRow + h; ++row) {
      uint8_t* line = scratch + row * stride;
      std::memcpy(line + static_cast<size_t>(w) * pixelBytes, line + static_cast<size_t>(w - 1) * pixelBytes,
                  static_cast<size_t>(pixelBytes));
    }
  }
  if (h % 2 == 1 && h < H) {
    // Below the rows when they start at the top, above them when they end at the bottom.
    const int from = firstRow == 0 ? h - 1 : firstRow;
    const int to = firstRow == 0 ? h : firstRow - 1;
    std::memcpy(scratch + to * stride, scratch + from * stride, stride);
  }
}

}  // namespace

void CC_RGB32toYV12_C(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                      int sourceStride, int lumaStride) {
  RgbToYV12(source, width, height, y, u, v, sourceStride, lumaStride, 4, 2, 1, 0);
}

void CC_RGB24toYV12_C(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                      int sourceStride, int lumaStride) {
  RgbToYV12(source, width, height, y, u, v, sourceStride, lumaStride, 3, 0, 1, 2);
}

void CC_YUY2toYV12_C(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                     int sourceStride, int lumaStride) {
  PackedToYV12(source, width, height, y, u, v, sourceStride, lumaStride, 0, 2, 1, 3);
}

void CC_UYVYtoYV12_C(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                     int sourceStride, int lumaStride) {
  PackedToYV12(source, width, height, y, u, v, sourceStride, lumaStride, 1, 3, 0, 2);
}

void CC_YVYUtoYV12_C(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                     int sourceStride, int lumaStride) {
  PackedToYV12(source, width, height, y, u, v, sourceStride, lumaStride, 0, 2, 3, 1);
}

void InitCCLib() {
  FillTables();
  RGB32toYV12 = CC_RGB32toYV12_C;
  RGB24toYV12 = CC_RGB24toYV12_C;
  UYVYtoYV12 = CC_UYVYtoYV12_C;
  YUY2toYV12 = CC_YUY2toYV12_C;
  YVYUtoYV12 = CC_YVYUtoYV12_C;
}

void DeInitCCLib() {}

int YV12Source_CanConvert(uint32_t compression, int bitCount) {
  if (compression == 0 || compression == kDib) {
    return bitCount == 24 || bitCount == 32;
  }
  switch (compression) {
    case kI420:
    case kYV12:
    case kY12I:
    case kYUY2:
    case kYVYU:
    case kUYVY:
    case kYV16:
    case kYVU9:
    case kO2YA:
      return 1;
    default:
      return 0;
  }
}

namespace {

void FreeBuffers(YV12SourceState* state) {
  on2_free(state->picture);
  on2_free(state->scratch);
  on2_free(state->alphaPicture);
  state->picture = state->scratch = state->alphaPicture = nullptr;
}

int AllocateBuffers(YV12SourceState* state, int w, int h) {
  const size_t pixels = static_cast<size_t>(w) * h;
  state->picture = static_cast<uint8_t*>(on2_memalign(32, pixels * 5 / 2));
  state->scratch = static_cast<uint8_t*>(on2_memalign(32, pixels * 6));
  state->alphaPicture = static_cast<uint8_t*>(on2_memalign(32, pixels * 3 / 2));
  if (!state->picture || !state->scratch || !state->alphaPicture) {
    FreeBuffers(state);
    return -1;
  }
  return 0;
}

void DescribePicture(SourceImage* d, const YV12SourceState* s, bool withAlpha) {
  const int W = s->roundedWidth, H = s->roundedHeight;
  uint8_t* base = s->picture;
  d->lumaWidth = W;
  d->lumaHeight = H;
  d->lumaStride = W;
  d->chromaWidth = W / 2;
  d->chromaHeight = H / 2;
  d->chromaStride = W / 2;
  d->alpha = withAlpha ? base : nullptr;
  d->y = base + W * H;
  d->u = d->y + W * H;
  d->v = d->u + W * H / 4;
}

}  // namespace

int YV12SourceInit(YV12SourceState** state) {
  auto* s = static_cast<YV12SourceState*>(on2_memalign(8, sizeof(YV12SourceState)));
  if (!s) {
    *state = nullptr;
    return -1;
  }
  s->width = 320;
  s->height = 240;
  s->roundedWidth = 320;
  s->roundedHeight = 240;
  if (AllocateBuffers(s, 320, 240) != 0) {
    on2_free(s);
    *state = nullptr;
    return -1;
  }
  *state = s;
  return 0;
}

void YV12SourceDelete(YV12SourceState* state) {
  if (!state) {
    return;
  }
  FreeBuffers(state);
  on2_free(state);
}

int YV12Source_Resize(int width, int height, SourceImage* description, YV12SourceState* state) {
  const int magnitude = std::abs(height);
  if (width <= 0 || magnitude <= 0 || width > 16384 || magnitude > 16384) {
    return -1;
  }
  const int W = (width + 15) & ~15;
  const int H = (magnitude + 15) & ~15;
  FreeBuffers(state);
  state->width = width;
  state->height = magnitude;
  state->flipped = height < 0;
  state->roundedWidth = W;
  state->roundedHeight = H;
  if (AllocateBuffers(state, W, H) != 0) {
    state->roundedWidth = state->roundedHeight = 0;
    std::memset(description, 0, sizeof(*description));
    return -1;
  }
  DescribePicture(description, state, false);
  return 0;
}

void YV12Source_Flip(SourceImage* d) {
  d->y += static_cast<intptr_t>(d->lumaHeight - 1) * d->lumaStride;
  if (d->alpha) {
    d->alpha += static_cast<intptr_t>(d->lumaHeight - 1) * d->lumaStride;
  }
  d->u += static_cast<intptr_t>(d->chromaHeight - 1) * d->chromaStride;
  d->v += static_cast<intptr_t>(d->chromaHeight - 1) * d->chromaStride;
  d->lumaStride = -d->lumaStride;
  d->chromaStride = -d->chromaStride;
}

namespace {

void PadPlane(uint8_t* origin, intptr_t stride, int w, int h, int W, int H) {
  if (w <= 0 || h <= 0) {
    return;
  }
  if (W != w) {
    for (int row = 0; row < h; ++row) {
      uint8_t* line = origin + row * stride;
      std::memset(line + w, line[w - 1], W - w);
    }
  }
  for (int row = h; row < H; ++row) {
    std::memmove(origin + row * stride, origin + (h - 1) * stride, W);
  }
}

}  // namespace

void YV12Source_extend(SourceImage* d, const YV12SourceState* s) {
  const int w = s->width, h = s->height, W = s->roundedWidth, H = s->roundedHeight;
  PadPlane(d->y, d->lumaStride, w, h, W, H);
  if (d->alpha) {
    PadPlane(d->alpha, d->lumaStride, w, h, W, H);
  }
  // An odd width or height still has its own last chroma column or row.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  PadPlane(d->u, d->chromaStride, cw, ch, W / 2, H / 2);
  PadPlane(d->v, d->chromaStride, cw, ch, W / 2, H / 2);
}

int YV12Source_Convert(uint32_t compression, int bitCount, const uint8_t* pixels, SourceImage* d,
                       YV12SourceState* s) {
  if (!s->picture || !pixels) {
    return 1;
  }
  const int w = s->width, h = s->height, W = s->roundedWidth, H = s->roundedHeight;
  const bool sizeDiffers = w != W || h != H;
  const bool flipped = s->flipped != 0;
  // Rows of a smaller input go to the scratch at the rows that become the picture's first rows.
  const int rgbFirstRow = flipped ? H - h : 0;
  const int yuvFirstRow = flipped ? 0 : H - h;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;

  if (compression == 0 || compression == kDib) {
    if (bitCount == 32) {
      DescribePicture(d, s, true);
      const uint8_t* source = pixels;
      if (sizeDiffers) {
        std::memset(s->scratch, 0, static_cast<size_t>(W) * H * 4);
        CopyRows(pixels, 4 * w, 4 * w, h, s->scratch, 4 * W, rgbFirstRow);
        ReplicateOddEdges(s->scratch, 4, W, H, w, h, rgbFirstRow);
        source = s->scratch;
      }
      RGB32toYV12(source, W, H, d->y, d->u, d->v, 4 * W, W);
      for (int i = 0; i < W * H; ++i) {
        d->alpha[i] = source[4 * i + 3];
      }
    } else if (bitCount == 24) {
      DescribePicture(d, s, false);
      const int inputStride = (3 * w + 3) & ~3;
      std::memset(s->scratch, 0, static_cast<size_t>(W) * H * 3);
      CopyRows(pixels, inputStride, 3 * w, h, s->scratch, 3 * W, rgbFirstRow);
      ReplicateOddEdges(s->scratch, 3, W, H, w, h, rgbFirstRow);
      RGB24toYV12(s->scratch, W, H, d->y, d->u, d->v, 3 * W, W);
    } else {
      return 1;
    }
  } else if (compression == kYUY2 || compression == kYVYU || compression == kUYVY) {
    DescribePicture(d, s, false);
    const uint8_t* source = pixels;
    int stride = 2 * w;
    int rows = h;
    if (sizeDiffers) {
      std::memset(s->scratch, 0, static_cast<size_t>(W) * H * 2);
      CopyRows(pixels, 2 * w, 2 * w, h, s->scratch, 2 * W, yuvFirstRow);
      source = s->scratch;
      stride = 2 * W;
      rows = H;
    }
    const uint8_t* last = source + static_cast<intptr_t>(rows - 1) * stride;
    ColourConverter convert =
        compression == kYUY2 ? YUY2toYV12 : (compression == kYVYU ? YVYUtoYV12 : UYVYtoYV12);
    // Rows are read from the last upward; a smaller input occupies the last rows of the scratch.
    if (sizeDiffers) {
      convert(last, W, H, d->y, d->u, d->v, -stride, W);
    } else {
      convert(last, w, h, d->y, d->u, d->v, -stride, W);
    }
  } else if (compression == kI420 || compression == kYV12 || compression == kY12I || compression == kO2YA ||
             compression == kYV16) {
    const bool hasAlpha = compression == kO2YA;
    const bool uFirst = compression == kI420;
    const bool fullChroma = compression == kYV16;
    const int chromaRows = fullChroma ? h : ch;
    const uint8_t* in = pixels;
    const uint8_t* inAlpha = nullptr;
    if (hasAlpha) {
      inAlpha = in;
      in += static_cast<size_t>(w) * h;
    }
    const uint8_t* inY = in;
    const uint8_t* inFirstChroma = inY + static_cast<size_t>(w) * h;
    const uint8_t* inSecondChroma = inFirstChroma + static_cast<size_t>(cw) * chromaRows;
    const uint8_t* inU = uFirst ? inFirstChroma : inSecondChroma;
    const uint8_t* inV = uFirst ? inSecondChroma : inFirstChroma;
    const int chromaPlaneRows = fullChroma ? H : H / 2;
    if (!sizeDiffers) {
      d->lumaWidth = W;
      d->lumaHeight = H;
      d->chromaWidth = W / 2;
      d->chromaHeight = H / 2;
      d->lumaStride = -W;
      d->chromaStride = fullChroma ? -W : -W / 2;
      d->y = const_cast<uint8_t*>(inY) + static_cast<intptr_t>(H - 1) * W;
      d->alpha = hasAlpha ? const_cast<uint8_t*>(inAlpha) + static_cast<intptr_t>(H - 1) * W : nullptr;
      d->u = const_cast<uint8_t*>(inU) + static_cast<intptr_t>(chromaPlaneRows - 1) * (W / 2);
      d->v = const_cast<uint8_t*>(inV) + static_cast<intptr_t>(chromaPlaneRows - 1) * (W / 2);
    } else {
      uint8_t* sa = s->scratch;
      uint8_t* sy = sa + static_cast<size_t>(W) * H;
      uint8_t* su = sy + static_cast<size_t>(W) * H;
      uint8_t* sv = su + static_cast<size_t>(W / 2) * chromaPlaneRows;
      const int firstChromaRow = flipped ? 0 : chromaPlaneRows - chromaRows;
      if (hasAlpha) {
        CopyRows(inAlpha, w, w, h, sa, W, yuvFirstRow);
      }
      CopyRows(inY, w, w, h, sy, W, yuvFirstRow);
      CopyRows(inU, cw, cw, chromaRows, su, W / 2, firstChromaRow);
      CopyRows(inV, cw, cw, chromaRows, sv, W / 2, firstChromaRow);
      d->lumaWidth = W;
      d->lumaHeight = H;
      d->chromaWidth = W / 2;
      d->chromaHeight = H / 2;
      d->lumaStride = -W;
      d->chromaStride = fullChroma ? -W : -W / 2;
      d->y = sy + static_cast<intptr_t>(H - 1) * W;
      d->alpha = hasAlpha ? sa + static_cast<intptr_t>(H - 1) * W : nullptr;
      d->u = su + static_cast<intptr_t>(chromaPlaneRows - 1) * (W / 2);
      d->v = sv + static_cast<intptr_t>(chromaPlaneRows - 1) * (W / 2);
    }
  } else if (compression == kYVU9) {
    if (h < 4) {
      return 1;
    }
    const int qw = w / 4, qh = h / 4;
    const uint8_t* inY = pixels;
    const uint8_t* inV = inY + static_cast<size_t>(w) * h;
    const uint8_t* inU = inV + static_cast<size_t>(qw) * qh;
    uint8_t* sy = s->scratch;
    uint8_t* sv = sy + static_cast<size_t>(W) * H;
    uint8_t* su = sv + static_cast<size_t>(W / 2) * (H / 2);
    const int lumaFirst = yuvFirstRow;
    const int chromaFirst = flipped ? 0 : H / 2 - 2 * qh;
    CopyRows(inY, w, w, h, sy, W, lumaFirst);
    for (int row = 0; row < 2 * qh; ++row) {
      uint8_t* vo = sv + static_cast<intptr_t>(chromaFirst + row) * (W / 2);
      uint8_t* uo = su + static_cast<intptr_t>(chromaFirst + row) * (W / 2);
      for (int col = 0; col < 2 * qw; ++col) {
        vo[col] = inV[(row / 2) * qw + col / 2];
        uo[col] = inU[(row / 2) * qw + col / 2];
      }
    }
    d->lumaWidth = W;
    d->lumaHeight = H;
    d->chromaWidth = W / 2;
    d->chromaHeight = H / 2;
    d->lumaStride = -W;
    d->chromaStride = -W / 2;
    d->alpha = nullptr;
    d->y = sy + static_cast<intptr_t>(H - 1) * W;
    d->u = su + static_cast<intptr_t>(H / 2 - 1) * (W / 2);
    d->v = sv + static_cast<intptr_t>(H / 2 - 1) * (W / 2);
  } else {
    return 1;
  }
  if (flipped) {
    YV12Source_Flip(d);
  }
  YV12Source_extend(d, s);
  return 0;
}

void YV12Source_MakeAlphaPicture(const SourceImage* colour, SourceImage* alpha, YV12SourceState* s) {
  const int W = colour->lumaWidth, H = colour->lumaHeight;
  *alpha = *colour;
  alpha->alpha = nullptr;
  alpha->y = s->alphaPicture;
  alpha->u = alpha->y + W * H;
  alpha->v = alpha->u + W * H / 4;
  alpha->lumaStride = W;
  alpha->chromaStride = W / 2;
  alpha->chromaWidth = W / 2;
  alpha->chromaHeight = H / 2;
  if (colour->alpha) {
    for (int row = 0; row < H; ++row) {
      std::memcpy(alpha->y + row * W, colour->alpha + static_cast<intptr_t>(row) * colour->lumaStride, W);
    }
  } else {
    std::memset(alpha->y, 255, static_cast<size_t>(W) * H);
  }
  std::memset(alpha->u, 0, static_cast<size_t>(W) * H / 2);
}

}  // namespace vp6enc

