#include "platformplayer/offline/OfflineRecorder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platformplayer/recorder/AacRecordingEncoder.h"
#include "platformplayer/recorder/H264RecordingEncoder.h"
#include "platformplayer/recorder/RecordingTempFile.h"
#include "platformplayer/recorder/TempRecordingConversion.h"
#include "platformplayer/recorder/ZlvRecordingWriter.h"

namespace {

constexpr int32_t kConversionThreadKind = 138;
constexpr int32_t kConversionStopMs = 2000;
constexpr int32_t kShutdownPollMs = 20;
constexpr int32_t kMinCaptureFps = 15;
constexpr int32_t kSoundRate = 44100;
constexpr int32_t kHighResolutionRows = 720;
constexpr int32_t kHighResolutionFps = 7;
constexpr uint32_t kFormatStereo = 1;
constexpr uint32_t kFormat16Bit = 2;
constexpr uint8_t kAacTagByte = 0xA0;

}  // namespace

OfflineRecorder::OfflineRecorder(OfflineRecorderStage* stage, OfflineRecorderEvents* events)
    : m_stage(stage), m_events(events), m_conversionThread(kConversionThreadKind) {}

OfflineRecorder::~OfflineRecorder() {
    if (m_recording) Stop();
    m_conversionThread.Stop(kConversionStopMs);
    RemoveTemp();
}

bool OfflineRecorder::SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (m_activeRect[0] != m_activeRect[1] || m_activeRect[2] != m_activeRect[3]) return false;
    m_clip[0] = left;
    m_clip[1] = top;
    m_clip[2] = right;
    m_clip[3] = bottom;
    return true;
}

void OfflineRecorder::SetH264Settings(int32_t profile, int32_t level, int32_t bandwidth, int32_t quality,
                                      int32_t frameRate, int32_t keyFrameInterval) {
    if (m_recording) return;
    m_outputKind = kRecordingMp4;
    m_h264Settings.bytesPerPixel = 4;
    m_h264Settings.profile = profile;
    m_h264Settings.level = level;
    m_h264Settings.bandwidth = bandwidth;
    m_h264Settings.quality = quality;
    m_h264Settings.frameRate = frameRate;
    m_h264Settings.keyFrameInterval = keyFrameInterval;
}

void OfflineRecorder::SetVP6Settings(int32_t bandwidth, int32_t quality, int32_t frameRate, int32_t p4, int32_t p5,
                                     int32_t p6, int32_t p7, int32_t p8) {
    if (m_recording) return;
    m_outputKind = kRecordingZlv;
    m_vp6Settings.bytesPerPixel = 4;
    m_vp6Settings.bandwidth = bandwidth;
    m_vp6Settings.quality = quality;
    m_vp6Settings.frameRate = frameRate;
    m_vp6Settings.keyFrameInterval = p4;
    m_vp6Settings.vp6Param5 = p5;
    m_vp6Settings.vp6Param6 = p6;
    m_vp6Settings.vp6Param7 = p7;
    m_vp6Settings.vp6Param8 = p8;
}

std::optional<std::string> OfflineRecorder::SetFinalPath(const std::string& path, const RecordingPathRoots& roots) {
    std::string why;
    std::optional<std::string> stored = CheckedFinalPath(path, roots, &why);
    if (stored)
        m_finalPath = *stored;
    else if (s_hooks.reportRefusedPath != nullptr)
        s_hooks.reportRefusedPath(path, why);
    return stored;
}

RecordingOutputProperties OfflineRecorder::OutputFileProperties() const {
    return GetOutputFileProperties(m_activeRect[0], m_activeRect[1], m_activeRect[2], m_activeRect[3], m_videoFrames,
                                   m_lastVideoTime, m_finalPath);
}

void OfflineRecorder::RemoveTemp() {
    TMutexLocker locked(&m_fileLock);
    m_temp.reset();
    // A recording that could not be written whole stays in its intermediate file.
    if (!m_tempPath.empty() && !m_progress.tempKept) {
        unlink(m_tempPath.c_str());
        unlink(TempRecordingTargetFile(m_tempPath).c_str());
    }
    m_tempPath.clear();
}

bool OfflineRecorder::StageSize(int32_t* width, int32_t* height) {
    OfflineRecorderStage::Bits bits;
    if (!m_stage->LockCanvas(&bits)) return false;
    m_stage->UnlockCanvas();
    const double scale = std::max(m_stage->ContentsScale(), 1.0);
    *width = static_cast<int32_t>(std::lround(bits.width / scale));
    *height = static_cast<int32_t>(std::lround(bits.height / scale));
    return true;
}

bool OfflineRecorder::Start() {
    if (m_recording) return false;
    m_paused = false;
    m_pausedAt = m_pausedTotal = m_startTime = 0;
    m_started = false;
    m_lastVideoTime = m_videoFrames = 0;
    m_nextFrameDue = 0;
    m_audioStart = -1;
    m_audioFrames = 0;
    m_progress.tempSize = 0;
    m_progress.tempPosition = 0;
    m_conversionThread.Stop(kConversionStopMs);
    RemoveTemp();
    m_progress.tempKept = false;
    m_progress.reason.clear();
    m_tempError = 0;
    std::fill(std::begin(m_activeRect), std::end(m_activeRect), 0);
    if (m_finalPath.empty()) return false;
    int32_t width = 0, height = 0;
    if (!StageSize(&width, &height)) return false;
    const int32_t left = m_clip[0];
    const int32_t right = width - m_clip[2];
    const int32_t top = m_clip[1];
    const int32_t bottom = height - m_clip[3];
    // Insets that leave no area (or lie outside the stage) cannot be recorded.
    if (left < 0 || top < 0 || right <= left || bottom <= top) return false;
    m_activeRect[0] = left;
    m_activeRect[1] = right;
    m_activeRect[2] = top;
    m_activeRect[3] = bottom;
    if (!(m_outputKind == kRecordingMp4 ? StartMp4() : StartZlv())) {
        StopEncoders();
        return false;
    }
    m_recording = true;
    m_progress.state = kRecording;
    return true;
}

bool OfflineRecorder::StartMp4() {
    TMutexLocker encoder(&m_encoderLock);
    if (m_h264 || m_vp6) return false;
    m_h264 = std::make_unique<H264RecordingEncoder>(this);
    const double scale = std::max(m_stage->ContentsScale(), 1.0);
    m_h264Settings.width = static_cast<int32_t>((m_activeRect[1] - m_activeRect[0]) * scale);
    m_h264Settings.height = static_cast<int32_t>((m_activeRect[3] - m_activeRect[2]) * scale);
    if (scale > 1.0 && m_activeRect[3] - m_activeRect[2] >= kHighResolutionRows)
        m_h264Settings.frameRate = kHighResolutionFps;
    bool haveFile = false;
    {
        TMutexLocker file(&m_fileLock);
        m_temp = std::make_unique<RecordingTempFile>();
        const char* folder = std::getenv("TMPDIR");
        const int32_t encodedWidth = (m_h264Settings.width + 1) & ~1;
        const int32_t encodedHeight = (m_h264Settings.height + 1) & ~1;
        haveFile = m_temp->Create(folder != nullptr && folder[0] == '/' ? folder : "/tmp", encodedWidth, encodedHeight);
        if (haveFile) m_tempPath = m_temp->path();
        // Where it goes, for a later run to convert it should this one end before it does.
        if (haveFile) (void)WriteTempRecordingTarget(m_tempPath, m_finalPath);
    }
    if (haveFile) {
        // The sound's lock before the file's, as the mixer's thread takes them.
        TMutexLocker audio(&m_audioLock);
        uint8_t config[8];
        int length = sizeof config;
        m_audio = AacRecordingEncoder::Open(1, 16, kSoundRate, config, &length);
        TMutexLocker file(&m_fileLock);
        m_temp->Write(kTempAudioConfig, config, length, false, 0);
    }
    return m_h264->Configure(m_h264Settings);
}

bool OfflineRecorder::StartZlv() {
    TMutexLocker encoder(&m_encoderLock);
    if (m_h264 || m_vp6) return false;
    m_vp6 = std::make_unique<Vp6RecordingEncoder>(this);
    const double scale = std::max(m_stage->ContentsScale(), 1.0);
    {
        TMutexLocker zlv(&m_zlvLock);
        m_zlv = std::make_unique<ZlvRecordingWriter>(m_finalPath);
        m_vp6Settings.width = static_cast<int32_t>((m_activeRect[1] - m_activeRect[0]) * scale);
        m_vp6Settings.height = static_cast<int32_t>((m_activeRect[3] - m_activeRect[2]) * scale);
    }
    {
        TMutexLocker audio(&m_audioLock);
        uint8_t config[8];
        int length = sizeof config;
        m_audio = AacRecordingEncoder::Open(1, 16, kSoundRate, config, &length);
        const uint8_t header[] = {kAacTagByte, 0x00, config[0], config[1]};
        TMutexLocker zlv(&m_zlvLock);
        if (length == 2) m_zlv->WriteAudio(header, sizeof header, 0);
    }
    return m_vp6->Configure(m_vp6Settings);
}

void OfflineRecorder::CaptureVideoFrame() {
    TMutexLocker encoder(&m_encoderLock);
    if (!m_recording || m_paused || (!m_h264 && !m_vp6) || (m_h264 && m_h264->IsBusy())) return;
    const int32_t fps = m_outputKind == kRecordingMp4 ? m_h264Settings.frameRate : m_vp6Settings.frameRate;
    const int64_t rate = std::max(fps, kMinCaptureFps);
    int64_t t = m_stage->NowMs() - m_pausedTotal;
    if (!m_started) {
        m_started = true;
        m_startTime = t;
    }
    t -= m_startTime;
    if (m_videoFrames > 0 && t < m_nextFrameDue) return;
    std::vector<uint8_t> frame;
    if (!CaptureFrame(&frame)) return;
    // The next frame is due at the asked rate's next slot after this one, not one interval after
    // it: on a stage whose rate is no multiple of the asked one the frames still come as often
    // as asked (15 a second on a 25 fps stage, not every second frame's 12.5).
    const int64_t slot = t * rate / 1000 + 1;
    m_nextFrameDue = (slot * 1000 + rate - 1) / rate;
    m_lastVideoTime = t;
    ++m_videoFrames;
    if (m_frameObserver) m_frameObserver(frame, t);
    if (m_h264) {
        m_h264->Submit(std::move(frame), t);
    } else {
        m_vp6->Encode(std::move(frame), t);
    }
}

bool OfflineRecorder::CaptureFrame(std::vector<uint8_t>* frame) {
    OfflineRecorderStage::Bits bits;
    if (!m_stage->LockCanvas(&bits)) return false;
    const auto s = static_cast<int32_t>(std::max(m_stage->ContentsScale(), 1.0));
    const int32_t x0 = s * m_clip[0];
    const int32_t x1 = bits.width - s * m_clip[2];
    const int32_t y0 = s * m_clip[1];
    const int32_t y1 = bits.height - s * m_clip[3];
    if (x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0) {
        m_stage->UnlockCanvas();
        return false;
    }
    const size_t rowBytes = size_t(x1 - x0) * 4;
    const int32_t rows = y1 - y0;
    frame->resize(rowBytes * size_t(rows));
    // The H.264 encoder reads its input bottom-up: the MP4 kind stores the first row last.
    const bool reversed = m_outputKind == kRecordingMp4;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* from = bits.pixels + size_t(y0 + r) * size_t(bits.rowBytes) + size_t(x0) * 4;
        const int32_t to = reversed ? rows - 1 - r : r;
        std::memcpy(frame->data() + size_t(to) * rowBytes, from, rowBytes);
    }
    m_stage->UnlockCanvas();
    return true;
}

void OfflineRecorder::OnSoundOutput(const uint8_t* data, int bytes, uint32_t format) {
    TMutexLocker audio(&m_audioLock);
    if (!m_audio || m_paused || bytes <= 0) return;
    const size_t sampleBytes = (format & kFormat16Bit) != 0 ? 2 : 1;
    // The encoder takes 16-bit mono: the left channel of stereo buffers.
    if (sampleBytes != 2) return;
    std::vector<uint8_t> mono;
    if ((format & kFormatStereo) != 0) {
        const size_t frames = size_t(bytes) / (2 * sampleBytes);
        mono.resize(frames * sampleBytes);
        for (size_t i = 0; i < frames; ++i)
            std::memcpy(&mono[i * sampleBytes], data + i * 2 * sampleBytes, sampleBytes);
    } else {
        mono.assign(data, data + (size_t(bytes) & ~size_t(1)));
    }
    if (!m_audio->PutSamples(mono.data(), mono.size())) return;
    if (m_audioStart < 0) {
        const int64_t now = m_stage->NowMs() - m_pausedTotal;
        if (!m_started) {
            m_started = true;
            m_startTime = now;
        }
        m_audioStart = now - m_startTime;
    }
    WriteAudioFrames();
}

void OfflineRecorder::WriteAudioFrames() {
    std::vector<uint8_t> payload;
    while (const int n = m_audio->Available()) {
        payload.assign(size_t(n) + 2, 0);
        if (!m_audio->Take(payload.data() + 2, n)) break;
        // Frames are timed by the samples they hold, from the first buffer's time on: the sound
        // dropped while paused is not counted, as the pause is not.
        const int64_t t = m_audioStart + m_audioFrames * AacRecordingEncoder::kSamplesPerFrame * 1000 / kSoundRate;
        ++m_audioFrames;
        if (m_zlv) {
            payload[0] = kAacTagByte;
            payload[1] = 0x01;
            TMutexLocker zlv(&m_zlvLock);
            m_zlv->WriteAudio(payload.data(), uint32_t(payload.size()), uint32_t(t));
        } else {
            TMutexLocker file(&m_fileLock);
            if (m_temp) m_temp->Write(kTempAudioSample, payload.data() + 2, n, false, t);
        }
    }
}

bool OfflineRecorder::WriteVideoConfig(const uint8_t* bytes, int32_t length) {
    TMutexLocker file(&m_fileLock);
    return m_temp && m_temp->Write(kTempVideoConfig, bytes, length, false, 0);
}

bool OfflineRecorder::WriteVideoSample(const uint8_t* bytes, int32_t length, bool isKeyFrame, int64_t timestamp) {
    TMutexLocker file(&m_fileLock);
    return m_temp && m_temp->Write(kTempVideoSample, bytes, length, isKeyFrame, timestamp);
}

void OfflineRecorder::OnVp6Frame(const uint8_t* bytes, int32_t length, bool isInterFrame, int64_t timestamp) {
    TMutexLocker zlv(&m_zlvLock);
    if (m_zlv) m_zlv->WriteVideoFrame(bytes, uint32_t(length), isInterFrame, uint32_t(timestamp));
}

bool OfflineRecorder::Pause(bool paused) {
    if (!m_recording || m_paused == paused) return false;
    int64_t now = m_stage->NowMs();
    if (!paused) {
        m_pausedTotal += now - m_pausedAt;
        now = 0;
    }
    m_pausedAt = now;
    TMutexLocker audio(&m_audioLock);
    m_paused = paused;
    return true;
}

void OfflineRecorder::StopEncoders() {
    TMutexLocker encoder(&m_encoderLock);
    if (m_h264) m_h264->WaitForEnd();
    m_h264.reset();
    m_vp6.reset();
    {
        TMutexLocker audio(&m_audioLock);
        // The sound still inside the encoder goes out before the files close.
        if (m_audio && m_audioStart >= 0 && m_audio->Finish()) WriteAudioFrames();
        m_audio.reset();
    }
    {
        TMutexLocker file(&m_fileLock);
        if (m_temp) {
            m_tempError = m_temp->WriteError();
            m_temp->Close();
        }
        m_temp.reset();
    }
    TMutexLocker zlv(&m_zlvLock);
    m_zlv.reset();
}

void OfflineRecorder::ConversionEntry(void* self) {
    auto* recorder = static_cast<OfflineRecorder*>(self);
    ConvertTempRecording(recorder->m_tempPath, recorder->m_finalPath, &recorder->m_progress);
}

bool OfflineRecorder::Stop() {
    if (!m_recording) return false;
    StopEncoders();
    m_recording = false;
    m_progress.state = kStopped;
    if (m_outputKind == kRecordingZlv) {
        m_progress.state = kDone;
    } else {
        FinishMp4(false);
    }
    return true;
}

void OfflineRecorder::FinishMp4(bool now) {
    if (m_tempError != 0) {
        m_progress.reason = "the recording could not be written to " + m_tempPath + " (" + std::strerror(m_tempError) +
                            "); what was recorded before is kept there";
        // Kept: the next start of the program converts it.
        m_progress.tempKept = true;
        m_progress.state = kFailed;
        return;
    }
    if (now)
        ConvertTempRecording(m_tempPath, m_finalPath, &m_progress);
    else
        m_conversionThread.Start(&ConversionEntry, this, 0, "RecConversion");
}

bool OfflineRecorder::Cancel() {
    if (m_recording) {
        StopEncoders();
        m_recording = false;
        m_progress.state = m_outputKind == kRecordingZlv ? kDone : kStopped;
    }
    if (!m_finalPath.empty()) unlink(m_finalPath.c_str());
    m_finalPath.clear();
    return true;
}

void OfflineRecorder::Shutdown() {
    if (!m_recording) {
        while (m_conversionThread.IsRunning()) m_conversionThread.Stop(kShutdownPollMs);
        return;
    }
    StopEncoders();
    m_recording = false;
    m_progress.state = kStopped;
    if (m_outputKind == kRecordingMp4) {
        FinishMp4(true);
    } else {
        m_progress.state = kDone;
    }
}

void OfflineRecorder::ReportState() {
    if (m_events == nullptr) return;
    switch (m_progress.state.load()) {
    case kConverting: m_events->OnProgress(m_progress.tempPosition.load(), m_progress.tempSize.load()); break;
    case kDone:
        m_progress.state = kReported;
        m_events->OnComplete();
        break;
    case kFailed: {
        m_progress.state = kReported;
        const std::string text = m_progress.reason.empty() ? std::string("Error") : "Error: " + m_progress.reason;
        if (s_hooks.reportFailure != nullptr)
            s_hooks.reportFailure(m_progress.reason.empty() ? std::string("it failed") : m_progress.reason);
        m_events->OnError(text.c_str());
        break;
    }
    default: break;
    }
}
