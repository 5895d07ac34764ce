#pragma once
// Bands of video rows converted on the background threads. Each band record carries its own
// work, so every converter of video rows shares the one job type.

class BackgroundThread;

struct VideoRowJob {
    virtual ~VideoRowJob() = default;
    virtual void Run() = 0;
};

// Starts the band on a claimed thread; the job type's handler is installed on first use.
void StartVideoRowJob(BackgroundThread* thread, VideoRowJob* job);
