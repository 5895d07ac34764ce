#pragma once

#include <cstdint>

#include "mediasdk/kernel/Thread.h"
#include "mediasdk/net/FileLoader.h"

namespace mediasdk {

// One load on a thread of its own ("FileLoaderThread"), so that several playlists are fetched at
// once. Made, started, waited for, read and destroyed by one thread; the owner cancels it through
// its loader.
class FileLoaderJob {
public:
    FileLoaderJob(const FileLoader& loader, const SourceOpenParams& params);
    // Waits for a started job: its thread never outlives it.
    ~FileLoaderJob();
    FileLoaderJob(const FileLoaderJob&) = delete;
    FileLoaderJob& operator=(const FileLoaderJob&) = delete;

    bool start();
    // Without a time-out.
    void wait();
    // The status (6 GENERIC_ERROR until the job ended) and, for 0, the body with its reference.
    int32_t result(MediaBuffer** body);
    // The job loader's received buffer, cleared in it.
    MediaBuffer* takeReceived();
    FileLoader* loader() { return &m_loader; }

private:
    static void run(kernel::Thread* holder, void* argument);

    kernel::Thread m_thread;
    kernel::Event m_done{false};
    FileLoader m_loader;
    SourceOpenParams m_params;
    MediaBuffer* m_result = nullptr;
    int32_t m_status = FileLoader::kLoadGenericError;
    bool m_started = false;
};

}  // namespace mediasdk
