#include "mediasdk/net/FileLoaderJob.h"
#include "mediasdk/net/CurlHttpReader.h"

namespace mediasdk {

FileLoaderJob::FileLoaderJob(const FileLoader& loader, const SourceOpenParams& params)
    : m_loader(loader), m_params(params) {
    kernel::Thread::create(&m_thread);
}

FileLoaderJob::~FileLoaderJob() {
    wait();
    if (m_result != nullptr) m_result->release();
    kernel::Thread::destroy(&m_thread);
}

bool FileLoaderJob::start() {
    CurlHttpReader::initializeForProcess();  // its load may be the process's first HTTP one
    m_started = kernel::Thread::start(&m_thread, "FileLoaderThread", &FileLoaderJob::run, this);
    return m_started;
}

void FileLoaderJob::wait() {
    if (m_started) kernel::Thread::join(&m_thread, kernel::kWaitForever);
}

void FileLoaderJob::run(kernel::Thread*, void* argument) {
    auto* job = static_cast<FileLoaderJob*>(argument);
    if (job->m_loader.cancelled()) {
        job->m_status = FileLoader::kLoadAborted;
    } else {
        job->m_status = job->m_loader.readFile(job->m_params);
        if (job->m_status == FileLoader::kLoadSuccess) job->m_result = job->m_loader.takeReceived();
    }
    job->m_done.set();
}

int32_t FileLoaderJob::result(MediaBuffer** body) {
    *body = nullptr;
    if (!m_done.isSet()) return FileLoader::kLoadGenericError;
    if (m_status == FileLoader::kLoadSuccess) {
        *body = m_result;
        m_result = nullptr;
    }
    return m_status;
}

MediaBuffer* FileLoaderJob::takeReceived() {
    if (!m_done.isSet()) return nullptr;
    return m_loader.takeReceived();
}

}  // namespace mediasdk
