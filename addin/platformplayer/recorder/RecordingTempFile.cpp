#include "platformplayer/recorder/RecordingTempFile.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

RecordingTempFile::~RecordingTempFile() { Close(); }

bool RecordingTempFile::Create(const std::string& folder, int32_t width, int32_t height) {
    TMutexLocker locked(&m_lock);
    if (m_file != nullptr) return false;
    std::string name = folder;
    if (name.empty() || name.back() != '/') name += '/';
    name += kRecordingTempPrefix;
    name += "XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    // mkstemp opens with O_EXCL and mode 0600: the file is ours from the start, never a name
    // opened again later.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    // Held while the file is written: a later run converts only a file that no recorder holds.
    (void)flock(fd, LOCK_EX | LOCK_NB);
    m_file = fdopen(fd, "w+b");
    if (m_file == nullptr) {
        close(fd);
        unlink(pattern.data());
        return false;
    }
    m_path = pattern.data();
    m_header = RecordingTempHeader{};
    m_header.width = width;
    m_header.height = height;
    if (std::fwrite(&m_header, sizeof m_header, 1, m_file) != 1 || std::fflush(m_file) != 0) {
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

bool RecordingTempFile::Write(int32_t kind, const uint8_t* bytes, int32_t length, bool isKeyFrame, int64_t timestamp) {
    TMutexLocker locked(&m_lock);
    if (m_file == nullptr || m_error != 0 || length < 0 || (length > 0 && bytes == nullptr)) return false;
    RecordingTempRecord record;
    record.kind = kind;
    record.length = length;
    record.keyFlag = kind == kTempVideoSample && isKeyFrame ? 1 : 0;
    record.timestamp = kind == kTempVideoSample || kind == kTempAudioSample ? timestamp : 0;
    const off_t start = ftello(m_file);
    errno = 0;
    const bool header = std::fwrite(&record, sizeof record, 1, m_file) == 1;
    const bool payload = header && (length == 0 || std::fwrite(bytes, size_t(length), 1, m_file) == 1);
    if (!header || !payload || std::fflush(m_file) != 0) {
        m_error = errno != 0 ? errno : EIO;
        // The part of the record that went out is cut off again: what the buffer still holds is
        // dropped, and the file ends after the last whole record.
        __fpurge(m_file);
        if (start >= 0) {
            (void)ftruncate(fileno(m_file), start);
            (void)fseeko(m_file, start, SEEK_SET);
        }
        return false;
    }
    if (kind >= kTempVideoConfig && kind <= kTempAudioSample) ++m_header.counts[kind - 1];
    return true;
}

int RecordingTempFile::WriteError() {
    TMutexLocker locked(&m_lock);
    return m_error;
}

bool RecordingTempFile::Close() {
    TMutexLocker locked(&m_lock);
    if (m_file == nullptr) return false;
    const bool written =
        std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(&m_header, sizeof m_header, 1, m_file) == 1;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return written && closed;
}

bool RecordingTempReader::ReadHeader(RecordingTempHeader* header, int64_t* fileSize) {
    if (fseeko(m_file, 0, SEEK_END) != 0) return false;
    m_size = ftello(m_file);
    if (fileSize != nullptr) *fileSize = m_size;
    if (m_size < 0 || fseeko(m_file, 0, SEEK_SET) != 0) return false;
    m_position = 0;
    if (std::fread(header, sizeof *header, 1, m_file) != 1) return false;
    m_position = sizeof *header;
    return true;
}

RecordingTempReader::Result RecordingTempReader::Next(RecordingTempRecord* record,
                                                      const std::vector<uint8_t>** payload) {
    if (m_size - m_position < static_cast<int64_t>(sizeof *record)) return kEnd;
    if (std::fread(record, sizeof *record, 1, m_file) != 1) return kEnd;
    m_position += sizeof *record;
    if (record->length < 0) return kBadLength;
    // Checked before anything is allocated for it: the length is the file's word, not a fact.
    if (record->length > m_size - m_position) return kCutShort;
    m_payload.resize(static_cast<size_t>(record->length));
    if (record->length > 0 && std::fread(m_payload.data(), m_payload.size(), 1, m_file) != 1) return kCutShort;
    m_position += record->length;
    *payload = &m_payload;
    return kRecord;
}
