#include "core/jpegxr/testing/JxrTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"
#include "core/jpegxr/JxrPixelFormat.h"

int JxrTestChannels(int format);

TestImage MakePicture(int width, int height, int channels, uint32_t seed, int maxValue, bool smooth) {
    TestImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.maxValue = maxValue;
    image.samples.resize(static_cast<size_t>(width) * height * channels);
    uint32_t state = seed * 2654435761u + 12345;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            for (int c = 0; c < channels; c++) {
                state = state * 1103515245u + 12345;
                double v = 0.5 + 0.35 * std::sin((x * (c + 1) + seed) * 0.11) * std::cos((y * (3 - c % 3) + 7) * 0.07);
                if (!smooth && (x / 13 + y / 11 + c) % 5 == 0) v = 1.0 - v;
                v += (static_cast<int>((state >> 16) % 21) - 10) / (smooth ? 4000.0 : 400.0);
                if (c == 3) v = 0.5 + 0.5 * std::sin(x * 0.05 + y * 0.03);
                long s = std::lround(std::clamp(v, 0.0, 1.0) * maxValue);
                image.samples[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint16_t>(s);
            }
        }
    }
    return image;
}

bool WritePnm(const std::string& path, const TestImage& image) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fprintf(f, "P%d\n%d %d\n%d\n", image.channels == 1 ? 5 : 6, image.width, image.height, image.maxValue);
    for (uint16_t s : image.samples) {
        if (image.maxValue > 255) fputc(s >> 8, f);
        fputc(s & 0xFF, f);
    }
    return fclose(f) == 0;
}

static int ReadNumber(FILE* f) {
    int c = fgetc(f);
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#') {
        if (c == '#')
            while (c != '\n' && c != EOF) c = fgetc(f);
        c = fgetc(f);
    }
    int v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        c = fgetc(f);
    }
    return v;
}

bool ReadPnm(const std::string& path, TestImage* image) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[2];
    if (fread(magic, 1, 2, f) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6')) {
        fclose(f);
        return false;
    }
    image->channels = magic[1] == '5' ? 1 : 3;
    image->width = ReadNumber(f);
    image->height = ReadNumber(f);
    image->maxValue = ReadNumber(f);
    image->samples.resize(static_cast<size_t>(image->width) * image->height * image->channels);
    for (uint16_t& s : image->samples) {
        int v = fgetc(f);
        if (image->maxValue > 255) v = (v << 8) | fgetc(f);
        s = static_cast<uint16_t>(v);
    }
    bool ok = !feof(f);
    fclose(f);
    return ok;
}

static void Le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool WriteBmp32(const std::string& path, const TestImage& image) {
    std::vector<uint8_t> out;
    uint32_t pixelBytes = static_cast<uint32_t>(image.width) * image.height * 4;
    out.push_back('B');
    out.push_back('M');
    Le(out, 54 + pixelBytes, 4);
    Le(out, 0, 4);
    Le(out, 54, 4);
    Le(out, 40, 4);
    Le(out, static_cast<uint32_t>(image.width), 4);
    Le(out, static_cast<uint32_t>(image.height), 4);
    Le(out, 1, 2);
    Le(out, 32, 2);
    Le(out, 0, 4);
    Le(out, pixelBytes, 4);
    Le(out, 2835, 4);
    Le(out, 2835, 4);
    Le(out, 0, 4);
    Le(out, 0, 4);
    for (int y = image.height - 1; y >= 0; y--) {
        for (int x = 0; x < image.width; x++) {
            const uint16_t* p = &image.samples[(static_cast<size_t>(y) * image.width + x) * 4];
            out.push_back(static_cast<uint8_t>(p[2]));
            out.push_back(static_cast<uint8_t>(p[1]));
            out.push_back(static_cast<uint8_t>(p[0]));
            out.push_back(static_cast<uint8_t>(p[3]));
        }
    }
    return WriteFile(path, out);
}

bool ReadBmp32(const std::string& path, TestImage* image) {
    std::vector<uint8_t> b;
    if (!ReadFile(path, &b) || b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    auto le = [&](size_t at) {
        return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    uint32_t offset = le(10);
    int width = static_cast<int>(le(18));
    int height = static_cast<int>(le(22));
    bool bottomUp = height > 0;
    height = std::abs(height);
    if ((b[28] | b[29] << 8) != 32 || offset + static_cast<uint64_t>(width) * height * 4 > b.size()) return false;
    image->width = width;
    image->height = height;
    image->channels = 4;
    image->maxValue = 255;
    image->samples.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; y++) {
        const uint8_t* row = &b[offset + static_cast<size_t>(bottomUp ? height - 1 - y : y) * width * 4];
        for (int x = 0; x < width; x++) {
            uint16_t* p = &image->samples[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = row[x * 4 + 2];
            p[1] = row[x * 4 + 1];
            p[2] = row[x * 4 + 0];
            p[3] = row[x * 4 + 3];
        }
    }
    return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "jxrtest.XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data())) m_path = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

int RunTool(const std::string& commandLine, const std::string& log) {
    std::string full = commandLine + " >" + log + " 2>&1";
    int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
struct Gather {
    DecodedImage* out;
    int n;      // samples per pixel in the block
    int first;  // where they go in the output pixel
    int width;
    int height;
};

void Collect(JxrImage* image, int mbColumn, int mbRow, const int32_t* block) {
    auto* g = static_cast<Gather*>(image->UserData());
    for (int y = 0; y < 16; y++) {
        int py = mbRow * 16 + y;
        if (py >= g->height) break;
        for (int x = 0; x < 16; x++) {
            int px = mbColumn * 16 + x;
            if (px >= g->width) break;
            memcpy(&g->out->samples[(static_cast<size_t>(py) * g->width + px) * g->out->samplesPerPixel + g->first],
                   block + (y * 16 + x) * g->n, static_cast<size_t>(g->n) * sizeof(int32_t));
        }
    }
}
}  // namespace

DecodedImage DecodeContainer(const std::vector<uint8_t>& file, int tileRow) {
    DecodedImage result;
    JxrContainer* container = JxrContainer::Create();
    result.status = container->Parse(file.data(), static_cast<int32_t>(file.size()));
    if (result.status == 0 && container->ImageCount() <= 0) result.status = kJxrMalformed;
    if (result.status == 0) {
        int format = container->PixelFormatIndex(0);
        uint32_t width = container->Width(0), height = container->Height(0);
        uint32_t offset = container->ImageOffset(0), count = container->ImageByteCount(0);
        uint32_t alphaOffset = container->AlphaOffset(0), alphaCount = container->AlphaByteCount(0);
        result.status = container->Status();
        // The reference encoder writes the end of the alpha data where its byte count belongs.
        if (alphaOffset && alphaOffset < file.size() && static_cast<uint64_t>(alphaOffset) + alphaCount > file.size())
            alphaCount = static_cast<uint32_t>(file.size() - alphaOffset);
        if (result.status == 0 && (static_cast<uint64_t>(offset) + count > file.size() ||
                                   static_cast<uint64_t>(alphaOffset) + alphaCount > file.size()))
            result.status = kJxrTruncated;
        if (result.status == 0 && static_cast<uint64_t>(width) * height > (1u << 26)) result.status = kJxrNoMemory;
        if (result.status == 0) {
            result.width = static_cast<int>(width);
            result.height = static_cast<int>(height);
            result.samplesPerPixel = JxrTestChannels(format);
            result.samples.assign(static_cast<size_t>(width) * height * result.samplesPerPixel, 0);
            Gather g{&result, result.samplesPerPixel, 0, result.width, result.height};
            JxrImage* image = JxrImage::CreateForDecode();
            image->SetUserData(&g);
            image->SetBlockOutput(Collect);
            image->ConfigureFromContainer(format, width, height, alphaOffset, container->ImageBandPresence(0),
                                          container->AlphaBandPresence(0), 0);
            image->SelectTileRow(tileRow);
            result.status = image->Decode(file.data() + offset, static_cast<int32_t>(count), 0);
            if (result.status == 0) result.status = image->Status();
            result.storeBytes = image->StoreBytes();
            JxrImage::Destroy(image);
            if (result.status == 0 && alphaOffset && alphaCount) {
                // The alpha codestream of the container fills the last sample of each pixel.
                Gather ga{&result, 1, result.samplesPerPixel - 1, result.width, result.height};
                JxrImage* alpha = JxrImage::CreateForDecode();
                alpha->SetUserData(&ga);
                alpha->SetBlockOutput(Collect);
                alpha->ConfigureFromContainer(format, width, height, alphaOffset, 0, 0, 1);
                result.status = alpha->Decode(file.data() + alphaOffset, static_cast<int32_t>(alphaCount), 0);
                JxrImage::Destroy(alpha);
            }
        }
    }
    JxrContainer::Destroy(container);
    return result;
}

int JxrTestChannels(int format) {
    if (format < 0 || format >= kJxrPixelFormatCount) return 0;
    int colour = JxrPixelFormatTable[format].colorFormat;
    int n = JxrPixelFormatTable[format].channels;
    // Y-only is one channel; RGB formats without alpha hand three.
    // Shared-exponent pixels come with their exponent as a fourth sample.
    return colour == kJxrYOnly ? 1 : colour == kJxrRgbe ? 4 : n;
}

double Psnr(const TestImage& a, const TestImage& b) {
    double sum = 0;
    size_t n = std::min(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < n; i++) {
        double d = static_cast<double>(a.samples[i]) - b.samples[i];
        sum += d * d;
    }
    if (sum == 0) return 99.0;
    double mse = sum / static_cast<double>(n);
    return 10.0 * std::log10(static_cast<double>(a.maxValue) * a.maxValue / mse);
}

bool WriteGreyFloatTiff(const std::string& path, int width, int height, const std::vector<float>& samples) {
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const uint32_t tags[][3] = {{256, 4, static_cast<uint32_t>(width)},
                                {257, 4, static_cast<uint32_t>(height)},
                                {258, 3, 32},
                                {259, 3, 1},
                                {262, 3, 1},
                                {273, 4, 8 + 2 + 11 * 12 + 4},
                                {277, 3, 1},
                                {278, 4, static_cast<uint32_t>(height)},
                                {279, 4, static_cast<uint32_t>(samples.size() * 4)},
                                {284, 3, 1},
                                {339, 3, 3}};
    put16(11);
    for (const auto& t : tags) {
        put16(t[0]);
        put16(t[1]);
        put32(1);
        put32(t[2]);
    }
    put32(0);
    for (float f : samples) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        put32(bits);
    }
    return WriteFile(path, out);
}

bool ReadTiffSamples(const std::string& path, std::vector<uint8_t>* bytes) {
    std::vector<uint8_t> f;
    if (!ReadFile(path, &f) || f.size() < 8 || f[0] != 'I') return false;
    auto get16 = [&](size_t at) -> uint32_t { return at + 2 <= f.size() ? f[at] | f[at + 1] << 8 : 0; };
    auto get32 = [&](size_t at) -> uint32_t { return get16(at) | get16(at + 2) << 16; };
    uint32_t ifd = get32(4);
    std::vector<uint32_t> offsets, sizes;
    for (uint32_t i = 0, count = get16(ifd); i < count; i++) {
        size_t e = ifd + 2 + static_cast<size_t>(i) * 12;
        uint32_t tag = get16(e), type = get16(e + 2), n = get32(e + 4);
        size_t size = type == 3 ? 2 : 4;
        size_t at = n * size <= 4 ? e + 8 : get32(e + 8);
        std::vector<uint32_t>* list = tag == 273 ? &offsets : tag == 279 ? &sizes : nullptr;
        if (tag == 259 && get16(e + 8) != 1) return false;
        for (uint32_t k = 0; list && k < n && at + (k + 1) * size <= f.size(); k++)
            list->push_back(size == 2 ? get16(at + k * 2) : get32(at + k * 4));
    }
    if (offsets.empty() || offsets.size() != sizes.size()) return false;
    bytes->clear();
    for (size_t i = 0; i < offsets.size(); i++) {
        if (static_cast<uint64_t>(offsets[i]) + sizes[i] > f.size()) return false;
        bytes->insert(bytes->end(), f.begin() + offsets[i], f.begin() + offsets[i] + sizes[i]);
    }
    return true;
}
