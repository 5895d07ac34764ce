#include "core/videocodec/testing/VideoCodecTesting.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/videocodec/VideoMessage.h"
#include "vp6enc/vp6driver.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

std::string PictureMd5(const KitPlanes& p) {
    AVMD5* md5 = av_md5_alloc();
    av_md5_init(md5);
    const auto plane = [&](const uint8_t* data, int32_t stride, int32_t w, int32_t h) {
        for (int32_t y = 0; y < h; ++y) av_md5_update(md5, data + static_cast<intptr_t>(y) * stride, w);
    };
    const int32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    plane(p.y, p.strideY, p.width, p.height);
    plane(p.u, p.strideU, cw, ch);
    plane(p.v, p.strideV, cw, ch);
    if (p.a != nullptr) plane(p.a, p.strideA, p.width, p.height);
    uint8_t digest[16];
    av_md5_final(md5, digest);
    av_free(md5);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

std::vector<uint8_t> VideoMessage(const std::vector<uint8_t>& payload, uint32_t timestamp) {
    std::vector<uint8_t> message(VideoMessageView::kHeaderBytes + payload.size());
    WriteVideoMessageHeader(VideoMessageView::kTypeVideo, static_cast<uint32_t>(payload.size()), timestamp,
                            message.data());
    std::copy(payload.begin(), payload.end(), message.begin() + VideoMessageView::kHeaderBytes);
    return message;
}

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::vector<std::string> FrameMd5Column(const std::string& framemd5) {
    std::vector<std::string> md5s;
    std::istringstream lines(framemd5);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        size_t start = comma + 1;
        while (start < line.size() && line[start] == ' ') ++start;
        md5s.push_back(line.substr(start));
    }
    return md5s;
}

namespace {

constexpr uint32_t Fourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8) | (static_cast<uint32_t>(c) << 16) |
           (static_cast<uint32_t>(d) << 24);
}

}  // namespace

Vp6TestEncoder::Vp6TestEncoder(int width, int height, int bitRate) {
    const uint32_t variant = Fourcc('V', 'P', '6', '2');
    DriverProcVP6(0, 0, vp6drv::kDrvLoad, 0, 0);
    vp6drv::OpenRequest open{sizeof(vp6drv::OpenRequest), vp6drv::kTypeVideoCompressor, variant, 0, 1};
    m_handle = static_cast<uint64_t>(DriverProcVP6(0, 0, vp6drv::kDrvOpen, 0, reinterpret_cast<intptr_t>(&open)));
    if (m_handle == 0) return;
    std::vector<uint8_t> record(2048, 0);
    DriverProcVP6(m_handle, 0, vp6drv::kGetState, reinterpret_cast<intptr_t>(record.data()), 2048);
    const auto set = [&](int offset, int32_t v) { std::memcpy(record.data() + offset, &v, 4); };
    set(12, width), set(16, height), set(28, 30), set(32, 1), set(20, bitRate), set(184, 1);
    DriverProcVP6(m_handle, 0, vp6drv::kSetState, reinterpret_cast<intptr_t>(record.data()), 2048);
    vp6drv::BitmapFormat input{};
    input.size = sizeof(input);
    input.width = width;
    input.height = height;
    input.planes = 1;
    input.bitCount = 12;
    input.compression = Fourcc('I', '4', '2', '0');
    vp6drv::BitmapFormat output = input;
    output.compression = variant;
    m_input.assign(reinterpret_cast<uint8_t*>(&input), reinterpret_cast<uint8_t*>(&input) + sizeof(input));
    m_output.assign(reinterpret_cast<uint8_t*>(&output), reinterpret_cast<uint8_t*>(&output) + sizeof(output));
    m_capacity = DriverProcVP6(m_handle, 0, vp6drv::kCompressGetSize, reinterpret_cast<intptr_t>(m_input.data()), 0);
    m_ok = DriverProcVP6(m_handle, 0, vp6drv::kCompressBegin, reinterpret_cast<intptr_t>(m_input.data()),
                         reinterpret_cast<intptr_t>(m_output.data())) == 0;
}

Vp6TestEncoder::~Vp6TestEncoder() {
    if (m_handle != 0) {
        DriverProcVP6(m_handle, 0, vp6drv::kCompressEnd, 0, 0);
        DriverProcVP6(m_handle, 0, vp6drv::kDrvClose, 0, 0);
    }
    DriverProcVP6(0, 0, vp6drv::kDrvFree, 0, 0);
}

bool Vp6TestEncoder::Encode(const std::vector<uint8_t>& i420, bool forceKey, std::vector<uint8_t>* out, bool* key) {
    std::vector<uint8_t> buffer(static_cast<size_t>(m_capacity));
    vp6drv::BitmapFormat format;
    std::memcpy(&format, m_output.data(), sizeof(format));
    vp6drv::CompressRequest request{};
    uint32_t flags = forceKey ? vp6drv::kFrameFlag_KeyFrame : 0;
    uint32_t chunk = 0;
    request.outputsUsed = 1;
    request.outputFormats[0] = &format;
    request.outputBuffers[0] = buffer.data();
    request.frameSize = static_cast<uint32_t>(buffer.size());
    request.inputFormat = reinterpret_cast<const vp6drv::BitmapFormat*>(m_input.data());
    request.inputPixels = i420.data();
    request.frameFlags = &flags;
    request.chunkId = &chunk;
    if (DriverProcVP6(m_handle, 0, vp6drv::kCompress, reinterpret_cast<intptr_t>(&request), sizeof(request)) != 0)
        return false;
    out->assign(buffer.begin(), buffer.begin() + format.imageSize);
    *key = (flags & vp6drv::kFrameFlag_KeyFrame) != 0;
    return !out->empty();
}

std::vector<uint8_t> TestPicture(int width, int height, int frame) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height + 2 * static_cast<size_t>(cw) * ch);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool square = x >= frame * 3 && x < frame * 3 + 16 && y >= 8 && y < 24;
            picture[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(square ? 220 : 40 + (x + y) % 64);
        }
    uint8_t* u = picture.data() + static_cast<size_t>(width) * height;
    for (int i = 0; i < cw * ch; ++i) u[i] = static_cast<uint8_t>(100 + i % 40), u[cw * ch + i] = 150;
    return picture;
}
