#include "mediasdk/net/FileSink.h"

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/net/SourceParams.h"

namespace mediasdk {

namespace {
constexpr int32_t kWriteCreateTruncate = kFileWrite | kFileTruncate | kFileCreate;
}  // namespace

void FileSink::install() { MediaEngine::setComponentConstructor(kFileSinkType, &FileSink::construct); }

MediaComponent* FileSink::construct(MediaEngine*) { return new FileSink(); }

FileSink::FileSink() {
    FileSystem* fileSystem = FileSystem::instance();
    if (fileSystem == nullptr) return;
    m_file = fileSystem->newPath();
    fileSystem->release();
}

FileSink::~FileSink() {
    kernel::MutexLocker hold(&m_lock);
    m_handle = SharedHandle<FileHandle>();
}

int32_t FileSink::open(const kernel::UTF8String& path) {
    kernel::MutexLocker hold(&m_lock);
    m_status = 0;
    if (!m_file) return kFileOpenError;
    // A path opens once at a time: the earlier handle goes before the file opens again.
    m_handle = SharedHandle<FileHandle>();
    if (m_file->setPath(path) != kFileOk) return kFileOpenError;
    m_handle = m_file->open(kWriteCreateTruncate);
    return m_handle ? 0 : kFileOpenError;
}

int32_t FileSink::run() {
    if (m_source == nullptr) return kSourceWaitingForInit;
    int32_t result = 0;
    while ((result = m_source->read(kChunkBytes)) == 0) {
    }
    kernel::MutexLocker hold(&m_lock);
    m_handle = SharedHandle<FileHandle>();
    return result == kSourceEOF && m_status == 0 ? 0 : kFileWriteError;
}

void FileSink::write(const uint8_t* data, int32_t length) {
    kernel::MutexLocker hold(&m_lock);
    if (!m_handle || data == nullptr || length <= 0) return;
    int64_t done = 0;
    while (done < length) {
        const int64_t n = m_handle->write(length - done, data + done);
        if (n <= 0) {
            m_status = kFileWriteError;  // a lost chunk makes the whole run fail
            return;
        }
        done += n;
    }
}

void FileSink::deliver(MediaBuffer* buffer) {
    if (buffer != nullptr) write(buffer->data(), buffer->length());
}

}  // namespace mediasdk
