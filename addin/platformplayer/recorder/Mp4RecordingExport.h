#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/boxes/Recording.h"
#include "platformplayer/recorder/RecordingFileStream.h"

// Writes the MP4 file of a recording through the box library: a video track ('H264' with the
// encoder's AVC configuration) and an audio track ('mp4a' with its esds), both at timescale 1000,
// and every sample at its millisecond timestamp. Fed from one thread, in file order.
class Mp4RecordingExport {
public:
    // Counts of 0 or less create no track of that kind.
    Mp4RecordingExport(const std::string& path, int32_t expectedVideo, int32_t expectedAudio);
    ~Mp4RecordingExport();
    Mp4RecordingExport(const Mp4RecordingExport&) = delete;
    Mp4RecordingExport& operator=(const Mp4RecordingExport&) = delete;

    // The first call with both values positive creates the tracks.
    void SetDimensions(int32_t width, int32_t height);
    // The first valid configuration of each kind counts; later ones are ignored.
    void SetVideoConfig(const uint8_t* record, int32_t length);
    void AddVideoSample(const uint8_t* bytes, int32_t length, bool isKeyFrame, int64_t timestamp);
    // The channel count of the description is the config's own; channelCode + 1 when it names none.
    void SetAudioConfig(const uint8_t* config, int32_t length, int32_t channelCode);
    void AddAudioSample(const uint8_t* bytes, int32_t length, int64_t timestamp);
    // Completes and closes the file; nothing is taken after it. False when any part of the file
    // could not be written (the file is then not a whole movie).
    bool Finish();
    // The errno of the write that failed (EIO when the box library refused without one), or 0.
    int Error() const { return m_error; }

    bool HasVideoTrack() const { return m_videoTrack != nullptr; }
    bool HasAudioTrack() const { return m_audioTrack != nullptr; }
    int32_t videoSamples() const { return m_videoSamples; }
    int32_t audioSamples() const { return m_audioSamples; }

private:
    // Records the failure and takes nothing more.
    void Fail();
    bool AddSample(vlnr::z4v::TrackHandle* track, uint32_t handler, const uint8_t* bytes, int32_t length,
                   bool isKeyFrame, int64_t timestamp);

    std::unique_ptr<RecordingFileStream> m_stream;
    vlnr::z4v::MovieWriterHandle m_movie;
    vlnr::z4v::BoxDateTime m_creationTime;
    bool m_open = false;
    int32_t m_expectedVideo;
    int32_t m_expectedAudio;
    int32_t m_width = 0;
    int32_t m_height = 0;
    vlnr::z4v::TrackHandle* m_videoTrack = nullptr;
    vlnr::z4v::TrackHandle* m_audioTrack = nullptr;
    bool m_videoConfigured = false;
    bool m_audioConfigured = false;
    int32_t m_videoSamples = 0;
    int32_t m_audioSamples = 0;
    int m_error = 0;
    bool m_finished = false;
};
