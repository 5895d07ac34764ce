#include "platformplayer/recorder/ZlvRecordingWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/sharedobject/SolValue.h"

namespace {

constexpr uint8_t kVideoKeyByte = (kZLVFrameKey << 4) | kZLVCodecVP6;
constexpr uint8_t kVideoInterByte = (kZLVFrameInter << 4) | kZLVCodecVP6;
// The duration key is searched for from here, inside the metadata tag's body, over this many bytes.
constexpr int64_t kDurationSearchStart = 32;
constexpr int64_t kDurationSearchLength = 256;
constexpr char kDurationKey[] = "duration";
constexpr size_t kDurationKeyLength = sizeof kDurationKey - 1;

std::vector<uint8_t> MetadataBody() {
    std::vector<uint8_t> body;
    SolAmf0Writer writer(&body);
    writer.PutValue(SolValue::String("onMetaData"));
    auto object = SolValue::Object();
    object->members.emplace_back(kDurationKey, SolValue::Number(ZlvRecordingWriter::kPlaceholderDuration));
    writer.PutValue(object);
    return body;
}

}  // namespace

ZlvRecordingWriter::ZlvRecordingWriter(std::string path) : m_path(std::move(path)) {}

ZlvRecordingWriter::~ZlvRecordingWriter() {
    TMutexLocker locked(&m_lock);
    if (m_file) Close();
}

bool ZlvRecordingWriter::OpenOnFirstUse() {
    if (m_file) return true;
    // A file that could not be made stays missing: later writes are skipped, not retried.
    if (m_openFailed) return false;
    auto file = std::make_unique<RecordingFileDataSource>(PosixPlatformFileAccess(), m_path.c_str());
    auto writer = std::make_unique<ZLVWriter>(file.get());
    const std::vector<uint8_t> metadata = MetadataBody();
    if (!file->Open() || !writer->WriteHeader() ||
        !writer->WriteTag(kZLVScript, 0, metadata.data(), static_cast<uint32_t>(metadata.size()))) {
        m_openFailed = true;
        return false;
    }
    m_file = std::move(file);
    m_writer = std::move(writer);
    return true;
}

bool ZlvRecordingWriter::WriteTag(uint8_t type, uint32_t timestamp, const uint8_t* body, uint32_t size) {
    TMutexLocker locked(&m_lock);
    if (!OpenOnFirstUse()) return false;
    m_maxTimestamp = std::max(m_maxTimestamp, timestamp);
    return m_writer->WriteTag(type, timestamp, body, size);
}

bool ZlvRecordingWriter::WriteVideoFrame(const uint8_t* frame, uint32_t size, bool isInterFrame, uint32_t timestamp) {
    if (size > kZLVMaxDataSize - 2) return false;
    std::vector<uint8_t> body(size + 2);
    body[0] = isInterFrame ? kVideoInterByte : kVideoKeyByte;
    body[1] = 0;
    if (size > 0) std::memcpy(body.data() + 2, frame, size);
    return WriteTag(kZLVVideo, timestamp, body.data(), static_cast<uint32_t>(body.size()));
}

bool ZlvRecordingWriter::WriteAudio(const uint8_t* payload, uint32_t size, uint32_t timestamp) {
    return WriteTag(kZLVAudio, timestamp, payload, size);
}

void ZlvRecordingWriter::Close() {
    if (!m_writer->Finish()) return;
    if (m_maxTimestamp > 0) PatchDuration();
    m_writer.reset();
    m_file.reset();
}

void ZlvRecordingWriter::PatchDuration() {
    int64_t at = 0;
    if (!m_file->Seek(kDurationSearchStart, kSeekFromStart, at)) return;
    uint8_t window[kDurationSearchLength];
    int64_t got = 0;
    if (!m_file->Read(window, sizeof window, got)) return;
    const uint8_t* begin = window;
    const uint8_t* end = window + got;
    const uint8_t* key = std::search(begin, end, kDurationKey, kDurationKey + kDurationKeyLength);
    if (key == end) return;
    // Behind the key comes the number's marker byte, then the big-endian double.
    const int64_t valueAt = kDurationSearchStart + (key - window) + static_cast<int64_t>(kDurationKeyLength) + 1;
    const double seconds = m_maxTimestamp / 1000.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    uint8_t value[8];
    for (int i = 0; i < 8; ++i) value[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    if (!m_file->Seek(valueAt, kSeekFromStart, at)) return;
    m_file->Write(value, sizeof value);
}
