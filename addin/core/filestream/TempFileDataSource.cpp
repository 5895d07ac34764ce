#include "core/filestream/TempFileDataSource.h"

#include "platform/PlayerTrace.h"

TempFileDataSource::~TempFileDataSource() {
    m_lock.Take();
    delete m_file;
    m_file = nullptr;
    m_lock.GiveBack();
}

bool TempFileDataSource::Open() {
    if (m_file != nullptr) {
        ZORVEL_ASSERT_FAILED();
        return true;
    }
    // A player set up without file access has nowhere to put the temporary file.
    PlatformFileAccess* access = m_player != nullptr ? m_player->GetPlatformFile() : nullptr;
    if (access == nullptr) return false;
    m_file = access->CreateTemporaryFile();
    return m_file != nullptr;
}

bool TempFileDataSource::Reopen() {
    if (m_file == nullptr) return true;
    m_lock.Take();
    delete m_file;
    m_file = nullptr;
    m_lock.GiveBack();
    return Open();
}

bool TempFileDataSource::Seek(int64_t offset, int32_t origin, int64_t& newPosition) {
    if (m_file == nullptr) {
        newPosition = -1;
        return false;
    }
    return m_file->Seek(offset, origin, newPosition);
}

bool TempFileDataSource::Read(void* dst, int64_t count, int64_t& bytesRead) {
    if (m_file == nullptr) {
        bytesRead = 0;
        return false;
    }
    return m_file->Read(dst, count, bytesRead);
}

bool TempFileDataSource::Write(const void* src, int64_t count) {
    return m_file != nullptr && m_file->Write(src, count);
}

bool TempFileDataSource::Tell(int64_t& position) {
    if (m_file == nullptr) {
        position = -1;
        return false;
    }
    return m_file->Tell(position);
}

bool TempFileDataSource::GetLength(int64_t& length) {
    if (m_file == nullptr) {
        length = 0;
        return false;
    }
    return m_file->GetLength(length);
}
