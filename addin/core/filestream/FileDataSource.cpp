#include "core/filestream/FileDataSource.h"

#include "platform/PlayerTrace.h"

FileDataSource::~FileDataSource() {
    m_lock.Take();
    delete m_reader;
    m_reader = nullptr;
    m_lock.GiveBack();
}

bool FileDataSource::Open() {
    if (m_reader != nullptr) {
        ZORVEL_ASSERT_FAILED();
        return true;
    }
    m_reader = m_files->OpenForReading(m_path);
    return m_reader != nullptr;
}

bool FileDataSource::Seek(int64_t offset, int32_t origin, int64_t& newPosition) {
    if (m_reader == nullptr) {
        newPosition = -1;
        return false;
    }
    return m_reader->Seek(offset, origin, newPosition);
}

bool FileDataSource::Read(void* dst, int64_t count, int64_t& bytesRead) {
    if (m_reader == nullptr) {
        bytesRead = 0;
        return false;
    }
    return m_reader->Read(dst, count, bytesRead);
}

bool FileDataSource::Tell(int64_t& position) {
    if (m_reader == nullptr) {
        position = -1;
        return false;
    }
    return m_reader->Tell(position);
}

bool FileDataSource::GetLength(int64_t& length) {
    if (m_reader == nullptr) {
        length = 0;
        return false;
    }
    return m_reader->GetLength(length);
}
