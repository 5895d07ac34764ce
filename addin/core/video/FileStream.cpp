#include "core/video/FileStream.h"

#include <algorithm>

#include "core/filestream/RecordingFileDataSource.h"
#include "core/filestream/ZLVWriter.h"
#include "core/video/TCMessage.h"

namespace {
constexpr char kFileScheme[] = "file://";
constexpr size_t kFileSchemeLength = sizeof kFileScheme - 1;
}  // namespace

FileStream::FileStream(NetStream* stream, int32_t movieVersion, PlatformFileAccess* files)
    : m_stream(stream), m_version(movieVersion), m_files(files) {}

FileStream::~FileStream() { Finish(); }

bool FileStream::OpenForRecording(const std::string& url) {
    TMutexLocker hold(&m_lock);
    if (!m_files || url.compare(0, kFileSchemeLength, kFileScheme) != 0) return false;
    if (url.size() >= 4 && url.compare(url.size() - 4, 4, ".mp4") == 0) return false;
    const std::string path = url.substr(kFileSchemeLength);
    if (path.empty()) return false;
    auto source = std::make_unique<RecordingFileDataSource>(m_files, ZorvelFileString(path.c_str()));
    if (!source->Open()) return false;
    auto writer = std::make_unique<ZLVWriter>(source.get());
    if (!writer->WriteHeader()) return false;
    m_source = std::move(source);
    m_writer = std::move(writer);
    return true;
}

bool FileStream::WriteMessage(uint8_t type, uint32_t time, const uint8_t* bytes, uint32_t length) {
    TMutexLocker hold(&m_lock);
    if (!m_writer) return false;
    const int64_t at = std::max<int64_t>(int64_t(time) - m_offset, 0);
    return m_writer->WriteTag(type, uint32_t(at), bytes, length);
}

void FileStream::PauseRecording(uint32_t time) {
    static const uint8_t kNothing = 0;
    WriteMessage(TCMessage::kTypeAudio, time, &kNothing, 0);
}

void FileStream::Finish() {
    TMutexLocker hold(&m_lock);
    if (m_writer) m_writer->Finish();
    m_writer.reset();
    m_source.reset();
}
