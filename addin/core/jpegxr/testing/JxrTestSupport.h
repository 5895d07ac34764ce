// What the JPEG XR tests share: images written as PNM files, the reference tools run on them in a
// temporary folder, and our decoder's output gathered into a plain buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestImage {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 3 RGB, 4 RGBA
    int maxValue = 255;
    std::vector<uint16_t> samples;
};

// A deterministic picture with gradients, edges and noise.
TestImage MakePicture(int width, int height, int channels, uint32_t seed, int maxValue = 255, bool smooth = false);
bool WritePnm(const std::string& path, const TestImage& image);
bool ReadPnm(const std::string& path, TestImage* image);
bool ReadBmp32(const std::string& path, TestImage* image);
bool WriteBmp32(const std::string& path, const TestImage& image);
// Single-precision grey written as TIFF; an uncompressed TIFF's sample bytes read back.
bool WriteGreyFloatTiff(const std::string& path, int width, int height, const std::vector<float>& samples);
bool ReadTiffSamples(const std::string& path, std::vector<uint8_t>* bytes);
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a command line; returns its exit status (output goes to the log file beside).
int RunTool(const std::string& commandLine, const std::string& log);

// Our decode of a container file into interleaved samples (channels as the pixel format gives them,
// the alpha plane last). Returns the decoder's status.
struct DecodedImage {
    int width = 0;
    int height = 0;
    int samplesPerPixel = 0;
    int32_t status = 0;
    std::vector<int32_t> samples;
    size_t storeBytes = 0;  // the decoder's windows of the image codestream
};
DecodedImage DecodeContainer(const std::vector<uint8_t>& file, int tileRow = -1);

double Psnr(const TestImage& a, const TestImage& b);
