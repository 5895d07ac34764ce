#pragma once
// The VP6 encoder wrapper over the encoder's driver procedure: it converts a picture into the
// driver's planar 4:2:0 input, keeps the driver's settings in step with the caller's, and
// compresses one frame per call. One caller at a time (the camera's compressor worker, or the
// offline recorder).

#include <cstdint>
#include <vector>

// The compression record: what the caller asks for, then what CompressVideo wrote.
struct TVideoState {
    // Input types.
    static constexpr int32_t kInputRgb24 = 0;        // rows of red, green, blue, top row first
    static constexpr int32_t kInputBgra32Alpha = 1;  // 32-bit blue, green, red, alpha (alpha kept)
    static constexpr int32_t kInputBgra32 = 2;       // 32-bit blue, green, red, alpha, top row first
    static constexpr int32_t kInputYv12 = 3;         // planes Y, V, U
    static constexpr int32_t kInputI420 = 5;         // planes Y, U, V
    static constexpr int32_t kInputYuy2 = 7;         // packed Y0 U Y1 V

    int32_t frameInterval = 0;  // ms since the previous frame
    int32_t timeScale = 100000;
    int32_t inputType = kInputRgb24;
    const uint8_t* input = nullptr;
    int32_t keyFrameInterval = 30;
    uint8_t forceKeyFrame = 0;
    int32_t targetBitRate = 307200;  // bits per second
    int32_t maxBitRate = 307200;
    int32_t quality = 0;       // 0-100; 0: hold the bit rate
    int32_t performance = 80;  // 0-100
    int32_t mode = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t inputLength = 0;
    int32_t autoKeyframeThreshold = 80;
    int32_t noiseSensitivity = 0;
    int32_t sharpness = 4;
    int32_t bestQuality = -1;  // 0-100, -1: not set
    int32_t worstQuality = -1;
    int32_t spatialResampling = 1;
    // Outputs.
    int32_t similarity = 0;  // of the frame to the previous one, 0-100
    int32_t outputLength = 0;
    uint8_t* outputData = nullptr;
    uint8_t interFrame = 0;
};

struct VideoSizeRecord {
    int32_t width = 0;
    int32_t height = 0;
    int32_t reserved[2] = {0, 0};
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t formatType = 0;  // 0, 1 or 2: the encoder mode 0, 1 or 3
};

class VP6VideoCompressor {
public:
    enum State : int32_t { kReady = 1, kCompressing = 2, kCompressed = 3 };
    static constexpr int32_t kResultInvalid = -2;
    static constexpr int32_t kResultUnknownInput = -1;

    VP6VideoCompressor();
    ~VP6VideoCompressor();
    VP6VideoCompressor(const VP6VideoCompressor&) = delete;
    VP6VideoCompressor& operator=(const VP6VideoCompressor&) = delete;

    // Opens the driver for pictures of the size; 0, or -1 when the driver cannot be opened.
    int32_t InitVideoCompressor(const VideoSizeRecord& size);
    // Copies the caller's settings into the driver's when they differ; whether anything changed.
    bool checkTVideoStateChange(const TVideoState& state);
    // One frame: 0 with the output in the state; -2 for an invalid size or setting, -1 for an
    // unknown input type, the driver's error otherwise.
    int32_t CompressVideo(TVideoState* state);
    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }

private:
    struct DriverSettings {
        int32_t kbitPerSecond = 0;
        int32_t quality = 0;
        int32_t fixedQuality = 0;
        int32_t bestAllowedQ = -1;
        int32_t noiseSensitivity = 0;
        int32_t sharpness = 0;
        int32_t speed = 0;
        int32_t keyFrameFrequency = 0;
        int32_t autoKeyFrameThreshold = 0;
        int32_t spatialResampling = 0;
        bool operator==(const DriverSettings&) const = default;
    };
    static DriverSettings SettingsOf(const TVideoState& state);
    // Converts the input into the YV12 buffer; false for an unknown type or a short input.
    bool ConvertInput(const TVideoState& state);
    int64_t SendSettings(int32_t framesPerSecond);
    void Close();

    uint64_t m_handle = 0;
    int32_t m_state = kReady;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_mode = 0;
    int32_t m_fps = 30;
    bool m_begun = false;
    bool m_haveSettings = false;
    DriverSettings m_settings;
    int64_t m_frameNumber = 0;
    // The settings file named in the settings block, handed to the driver with each change (the
    // real-time modes open no file).
    char m_settingsFile[8] = "vp6.fpf";
    std::vector<uint8_t> m_yv12;
    std::vector<uint8_t> m_output;
};
