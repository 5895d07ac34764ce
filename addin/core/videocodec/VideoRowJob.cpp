#include "core/videocodec/VideoRowJob.h"

#include <mutex>

#include "core/BackgroundThread.h"

namespace {

void RunBand(void* data) { static_cast<VideoRowJob*>(data)->Run(); }

}  // namespace

void StartVideoRowJob(BackgroundThread* thread, VideoRowJob* job) {
    static std::once_flag once;
    std::call_once(once, [] { SetBackgroundJobHandler(kJobVideoRowBand, RunBand); });
    thread->StartJob(kJobVideoRowBand, job);
}
