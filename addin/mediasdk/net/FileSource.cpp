#include "mediasdk/net/FileSource.h"

#include <algorithm>
#include <cstring>

#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

namespace {

// No write bit: the file opens read-only.
constexpr int32_t kReadOpenMode = 32;

}  // namespace

void FileSource::install() { MediaEngine::setComponentConstructor(kFileSource, &FileSource::construct); }

MediaComponent* FileSource::construct(MediaEngine*) { return new FileSource(); }

FileSource::FileSource() {
    FileSystem* fileSystem = FileSystem::instance();
    m_fileSystem.reset(fileSystem);
    fileSystem->release();
    m_path = fileSystem->newPath();
}

FileSource::~FileSource() { closeWith(kLimiterDone); }

void FileSource::setNetworkSession(NetworkSession* session) {
    m_limiter.reset(session != nullptr ? session->ioLimiter() : nullptr);
}

void FileSource::endLimiterEntry(int32_t code) {
    if (m_limiter && m_limiterToken != 0) m_limiter->end(m_limiterToken, code);
    m_limiterToken = 0;
}

void FileSource::releaseChunk() {
    if (m_chunk != nullptr) m_chunk->release();
    m_chunk = nullptr;
}

void FileSource::closeWith(int32_t limiterCode) {
    m_handle = SharedHandle<FileHandle>();
    endLimiterEntry(limiterCode);
    releaseChunk();
}

int32_t FileSource::open(const SourceOpenParams& params, NetworkingParams*) {
    m_url = params.url;
    m_wholeFile = params.wholeFile != 0;
    m_rangeStart = params.rangeStart;
    m_rangeLength = params.rangeLength;
    m_chunkStart = 0;
    m_offset = 0;
    m_cachedSize = 0;
    m_pool = m_engine != nullptr ? m_engine->bufferPool() : nullptr;
    // Nothing of an earlier file may be served from this one.
    closeWith(kLimiterDone);
    if (m_limiter) m_limiterToken = m_limiter->begin(m_url);
    if (m_path->setPath(m_url) == 0) m_handle = m_path->open(kReadOpenMode);
    if (m_limiter && m_limiterToken != 0) m_limiter->response(m_limiterToken);
    if (!m_handle) {
        endLimiterEntry(kLimiterDone);
        return kSourceFileNotFound;
    }
    if (m_rangeStart != 0) {
        if (m_handle->seek(m_rangeStart, FileHandle::kFromStart) != 0) {
            closeWith(kLimiterDone);
            return kSourceRangeError;
        }
        m_chunkStart = m_rangeStart;
    }
    if (m_sink != nullptr) m_sink->streamRestarted();
    return kSourceSuccess;
}

void FileSource::setSink(ByteSink* sink, void* arg) {
    if (m_sink != nullptr) m_sink->connected(nullptr, arg);
    m_sink = sink;
    if (sink != nullptr) sink->connected(this, arg);
}

void FileSource::clearSink(ByteSink* sink) {
    if (m_sink == sink) m_sink = nullptr;
}

bool FileSource::fillChunk(int32_t want) {
    if (m_chunk != nullptr && int64_t(m_chunk->length()) >= int64_t(m_offset) + want) return true;
    const int32_t capacity = std::max(kChunkSize, want);
    MediaBuffer* next = m_pool != nullptr ? m_pool->acquire(capacity) : MediaBuffer::create(capacity);
    if (next == nullptr) return false;
    int32_t size = 0;
    if (m_chunk != nullptr) {
        // The unread tail moves to the front of the next chunk instead of being read again.
        size = m_chunk->length() - m_offset;
        if (size > 0) std::memmove(next->data(), m_chunk->data() + m_offset, size_t(size));
        m_chunkStart += m_offset;
        m_offset = 0;
        releaseChunk();
    }
    int64_t room = next->capacity() - size;
    if (m_rangeLength != INT64_MAX) {
        room = std::min(room, m_rangeLength);
        m_rangeLength -= room;
    }
    const int64_t got = room > 0 ? m_handle->read(room, next->data() + size) : 0;
    next->setLength(size + int32_t(got));
    if (m_limiter && m_limiterToken != 0 && got > 0) m_limiter->bytes(m_limiterToken, uint32_t(got));
    m_chunk = next;
    if (m_chunk->length() == 0) {
        releaseChunk();
        endLimiterEntry(kLimiterDone);
        return false;
    }
    return true;
}

int32_t FileSource::read(int32_t n) {
    if (!m_handle || m_sink == nullptr) return kSourceWaitingForInit;
    if (m_wholeFile || n <= 0) return kSourceInvalidOperation;
    int32_t remaining = n;
    while (remaining > 0) {
        if (!fillChunk(remaining)) return kSourceEOF;
        const int32_t size = m_chunk->length();
        int32_t handed;
        if (remaining < size || m_offset != 0) {
            handed = std::min(remaining, size - m_offset);
            // A view into the chunk: no copy; a sink that keeps it keeps the chunk alive.
            MediaBuffer* view = MediaBuffer::createView(m_chunk, m_chunk->data() + m_offset, handed);
            if (view == nullptr) return kSourceInvalidOperation;
            m_sink->deliver(view);
            view->release();
            m_offset += handed;
        } else {
            handed = size;
            m_sink->deliver(m_chunk);
            m_offset = size;
        }
        if (m_chunk != nullptr && m_offset >= m_chunk->length()) {
            m_chunkStart += m_chunk->length();
            m_offset = 0;
            releaseChunk();
        }
        remaining -= handed;
        if (m_sink == nullptr) break;  // the sink let go of the source while it was handed data
    }
    return kSourceSuccess;
}

int32_t FileSource::requestWholeFile() {
    if (!m_handle || m_sink == nullptr) return kSourceWaitingForInit;
    int64_t size = 0;
    const int32_t sized = fileSize(&size);
    if (sized != 0) return sized;
    if (m_rangeLength != INT64_MAX) {
        size = std::min(size, m_rangeLength);
        m_rangeLength -= size;
    }
    if (m_wholeFile && size > kWholeFileLimit) return kSourceOverflow;
    const int32_t piece = m_wholeFile ? int32_t(size) : kWholeFilePiece;
    const int32_t capacity = std::max(kChunkSize, piece);
    auto take = [&]() { return m_pool != nullptr ? m_pool->acquire(capacity) : MediaBuffer::create(capacity); };
    MediaBuffer* buffer = take();
    if (buffer == nullptr) return kSourceOverflow;
    int64_t remaining = size;
    do {
        const int64_t want = std::min<int64_t>(piece, remaining);
        const int64_t got = m_handle->read(want, buffer->data());
        buffer->setLength(int32_t(got));
        if (m_limiter && m_limiterToken != 0 && got > 0) m_limiter->bytes(m_limiterToken, uint32_t(got));
        if (got == 0 && remaining > 0) break;  // the file shrank
        m_sink->deliver(buffer);
        remaining -= got;
        if (remaining > 0 && buffer->count() > 1) {
            // The sink kept the piece: the next one goes into a buffer of its own.
            buffer->release();
            buffer = take();
            if (buffer == nullptr) return kSourceOverflow;
        }
    } while (remaining > 0 && m_sink != nullptr);
    buffer->release();
    endLimiterEntry(kLimiterDone);
    return kSourceSuccess;
}

bool FileSource::seek(int64_t position) {
    if (!m_handle) return false;
    if (m_chunk != nullptr && position >= m_chunkStart && position < m_chunkStart + m_chunk->length()) {
        m_offset = int32_t(position - m_chunkStart);
        return true;
    }
    if (m_handle->seek(position, FileHandle::kFromStart) != 0) return false;
    m_chunkStart = position;
    m_offset = 0;
    releaseChunk();
    return true;
}

int32_t FileSource::fileSize(int64_t* size) {
    if (!m_handle) return kSourceWaitingForInit;
    if (m_cachedSize == 0) m_cachedSize = m_handle->size();
    *size = m_cachedSize;
    return kSourceSuccess;
}

int32_t FileSource::position(int64_t* position) {
    *position = m_chunkStart + m_offset;
    return kSourceSuccess;
}

}  // namespace mediasdk
