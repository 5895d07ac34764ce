#include "core/filestream/RecordingFileDataSource.h"

#include <cstdint>

RecordingFileDataSource::~RecordingFileDataSource() {
    m_lock.Take();
    CloseHandles();
    m_lock.GiveBack();
}

void RecordingFileDataSource::CloseHandles() {
    delete m_writer;
    delete m_reader;
    m_writer = nullptr;
    m_reader = nullptr;
}

bool RecordingFileDataSource::Open() {
    if (m_writer != nullptr) return m_reader != nullptr;
    m_writer = m_files->OpenForWriting(m_path, kPlatformWriteCreate);
    if (m_writer == nullptr) return false;
    m_reader = m_files->OpenForReading(m_path);
    if (m_reader == nullptr) {
        // Half open would look open to IsOpen while every read fails.
        CloseHandles();
        return false;
    }
    return true;
}

bool RecordingFileDataSource::Seek(int64_t offset, int32_t origin, int64_t& newPosition) {
    if (m_writer == nullptr || m_reader == nullptr) {
        newPosition = -1;
        return false;
    }
    int64_t written = 0;
    const bool writerMoved = m_writer->Seek(offset, origin, written);
    return m_reader->Seek(offset, origin, newPosition) && writerMoved;
}

bool RecordingFileDataSource::Read(void* dst, int64_t count, int64_t& bytesRead) {
    if (m_reader == nullptr) {
        bytesRead = 0;
        return false;
    }
    return m_reader->Read(dst, count, bytesRead);
}

bool RecordingFileDataSource::Write(const void* src, int64_t count) {
    if (m_writer == nullptr || count < 0 || count > static_cast<int64_t>(UINT32_MAX)) return false;
    return m_writer->Write(src, static_cast<uint32_t>(count));
}

bool RecordingFileDataSource::Tell(int64_t& position) {
    if (m_reader == nullptr) {
        position = -1;
        return false;
    }
    return m_reader->Tell(position);
}

bool RecordingFileDataSource::GetLength(int64_t& length) {
    if (m_reader == nullptr) {
        length = 0;
        return false;
    }
    return m_reader->GetLength(length);
}

bool RecordingFileDataSource::Refresh() { return m_reader != nullptr && m_reader->Refresh(); }
