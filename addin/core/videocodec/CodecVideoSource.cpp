#include "core/videocodec/CodecVideoSource.h"

#include "core/videocodec/VideoCodec.h"

bool CodecVideoSource::ReadPixel(int32_t x, int32_t y, uint32_t* out) {
    return m_codec->FetchPixels32(x, y, 1, reinterpret_cast<uint8_t*>(out));
}

bool CodecVideoSource::ReadRow(int32_t u, int32_t v, int32_t count, uint32_t* out) {
    return m_codec->FetchPixels32(u >> 16, v >> 16, count, reinterpret_cast<uint8_t*>(out));
}

uint8_t* CodecVideoSource::GetScratchRow(int32_t bytes, int32_t threadIndex) {
    return m_codec->GetRowCache(bytes, RowCacheOf(threadIndex));
}

bool CodecVideoSource::CheckRow(int32_t key, int32_t count, int32_t threadIndex) {
    return m_codec->RowCacheNeedsFill(key, count, RowCacheOf(threadIndex));
}

bool CodecVideoSource::IsOpaque() const {
    KitPlanes picture;
    return m_codec->CurrentPicture(&picture) && picture.a == nullptr;
}
