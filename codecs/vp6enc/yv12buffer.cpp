#include "vp6enc/yv12buffer.h"

#include <cstring>

#include "vp6enc/on2mem.h"

namespace vp6enc {

int On2YV12_AllocFrameBuffer(YV12_BUFFER_CONFIG* config, int width, int height, int border) {
  if (!config) {
    return -2;
  }
  On2YV12_DeAllocFrameBuffer(config);
  if (width <= 0 || height <= 0 || border < 0 || width > 16384 || height > 16384) {
    return -1;
  }
  config->y_width = width;
  config->y_height = height;
  config->y_stride = width + 2 * border;
  config->uv_width = width / 2;
  config->uv_height = height / 2;
  config->uv_stride = config->y_stride / 2;
  config->border = border;
  config->frame_size = (height + 2 * border) * (width + 2 * border) * 3 / 2;
  config->buffer = static_cast<uint8_t*>(
      xon2_memalign(32, static_cast<size_t>(config->frame_size) + 4 * border + 2 * width, __FILE__, __LINE__));
  if (!config->buffer) {
    std::memset(config, 0, sizeof(*config));
    return -1;
  }
  const int yPlane = (height + 2 * border) * config->y_stride;
  const int uvPlane = (config->uv_height + border) * config->uv_stride;
  config->y_buffer = config->buffer + border * config->y_stride + border;
  config->u_buffer = config->buffer + yPlane + (border / 2) * config->uv_stride + border / 2;
  config->v_buffer = config->buffer + yPlane + uvPlane + (border / 2) * config->uv_stride + border / 2;
  return 0;
}

int On2YV12_DeAllocFrameBuffer(YV12_BUFFER_CONFIG* config) {
  if (!config) {
    return -1;
  }
  if (config->buffer) {
    xon2_free(config->buffer, __FILE__, __LINE__);
  }
  std::memset(config, 0, sizeof(*config));
  return 0;
}

namespace {

void ExtendPlane(uint8_t* origin, int stride, int width, int height, int border) {
  for (int row = 0; row < height; ++row) {
    uint8_t* line = origin + row * stride;
    std::memset(line - border, line[0], border);
    std::memset(line + width, line[width - 1], border);
  }
  const int full = width + 2 * border;
  uint8_t* first = origin - border;
  uint8_t* last = origin + (height - 1) * stride - border;
  for (int row = 1; row <= border; ++row) {
    std::memcpy(first - row * stride, first, full);
    std::memcpy(last + row * stride, last, full);
  }
}

}  // namespace

void On2YV12_ExtendFrameBorders(YV12_BUFFER_CONFIG* config) {
  if (!config || !config->buffer) {
    return;
  }
  ExtendPlane(config->y_buffer, config->y_stride, config->y_width, config->y_height, config->border);
  ExtendPlane(config->u_buffer, config->uv_stride, config->uv_width, config->uv_height, config->border / 2);
  ExtendPlane(config->v_buffer, config->uv_stride, config->uv_width, config->uv_height, config->border / 2);
}

void On2YV12_CopyFrame(const YV12_BUFFER_CONFIG* source, YV12_BUFFER_CONFIG* destination) {
  for (int row = 0; row < source->y_height; ++row) {
    std::memcpy(destination->y_buffer + row * destination->y_stride, source->y_buffer + row * source->y_stride,
                source->y_width);
  }
  for (int row = 0; row < source->uv_height; ++row) {
    std::memcpy(destination->u_buffer + row * destination->uv_stride, source->u_buffer + row * source->uv_stride,
                source->uv_width);
    std::memcpy(destination->v_buffer + row * destination->uv_stride, source->v_buffer + row * source->uv_stride,
                source->uv_width);
  }
  On2YV12_ExtendFrameBorders(destination);
}

}  // namespace vp6enc
