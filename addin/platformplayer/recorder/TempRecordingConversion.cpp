#include "platformplayer/recorder/TempRecordingConversion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/PlayerTrace.h"
#include "platformplayer/recorder/Mp4RecordingExport.h"
#include "platformplayer/recorder/RecordingTempFile.h"

namespace {

// The channel argument the audio configuration is given.
constexpr int32_t kAudioChannelCode = 1;
constexpr const char kTargetSuffix[] = ".final";
constexpr const char kRecoveredMark[] = "-recovered";
// A target file holds one path.
constexpr size_t kMaxTargetBytes = 4096;

// The records of a file that was never closed, counted by kind; the reader is back after the
// header when done.
void CountRecords(FILE* file, RecordingTempHeader* header) {
    const off_t start = ftello(file);
    RecordingTempReader counter(file);
    RecordingTempHeader again;
    int64_t size = 0;
    (void)fseeko(file, 0, SEEK_SET);
    if (!counter.ReadHeader(&again, &size)) {
        (void)fseeko(file, start, SEEK_SET);
        return;
    }
    RecordingTempRecord record;
    const std::vector<uint8_t>* payload = nullptr;
    while (counter.Next(&record, &payload) == RecordingTempReader::kRecord)
        if (record.kind >= kTempVideoConfig && record.kind <= kTempAudioSample) ++header->counts[record.kind - 1];
    std::clearerr(file);
    (void)fseeko(file, start, SEEK_SET);
}

bool ReadSmallFile(const std::string& path, std::string* text) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() &&
              static_cast<size_t>(info.st_size) <= kMaxTargetBytes;
    if (ok) {
        text->assign(static_cast<size_t>(info.st_size), '\0');
        ok = read(fd, text->data(), text->size()) == static_cast<ssize_t>(text->size());
    }
    close(fd);
    return ok;
}

// The target's name, or the same with "-recovered" before its extension when it is taken.
std::string FreeTarget(const std::string& target) {
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0) return target;
    const size_t slash = target.rfind('/');
    const size_t dot = target.rfind('.');
    const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : target.size();
    return target.substr(0, at) + kRecoveredMark + target.substr(at);
}

}  // namespace

void ConvertTempRecording(const std::string& tempPath, const std::string& finalPath, ConversionProgress* progress) {
    FILE* file = std::fopen(tempPath.c_str(), "rb");
    if (file == nullptr) {
        progress->reason = "the recording's intermediate file " + tempPath + " cannot be read: " + std::strerror(errno);
        progress->state = kConversionFailed;
        return;
    }
    RecordingTempReader reader(file);
    RecordingTempHeader header;
    int64_t size = 0;
    const bool haveHeader = reader.ReadHeader(&header, &size);
    if (haveHeader && std::all_of(std::begin(header.counts), std::end(header.counts), [](int32_t n) { return n == 0; }))
        CountRecords(file, &header);
    progress->tempSize = size;
    progress->state = kConversionRunning;
    bool failed = !haveHeader;
    int writeError = 0;
    if (!haveHeader) progress->reason = "the recording's intermediate file " + tempPath + " has no header";
    if (haveHeader) {
        Mp4RecordingExport out(finalPath, header.counts[kTempVideoSample - 1], header.counts[kTempAudioSample - 1]);
        out.SetDimensions(header.width, header.height);
        RecordingTempRecord record;
        const std::vector<uint8_t>* payload = nullptr;
        for (;;) {
            const RecordingTempReader::Result result = reader.Next(&record, &payload);
            progress->tempPosition = reader.position();
            if (result == RecordingTempReader::kEnd) break;
            if (result != RecordingTempReader::kRecord) {
                PlayerTrace("Recording: dropped a record of kind %d, length %d, at %lld of %lld bytes\n", record.kind,
                            record.length, static_cast<long long>(reader.position()), static_cast<long long>(size));
                failed = true;
                progress->reason = "the recording's intermediate file " + tempPath + " ends in a broken record";
                break;
            }
            const uint8_t* bytes = payload->data();
            const auto length = static_cast<int32_t>(payload->size());
            switch (record.kind) {
            case kTempVideoConfig: out.SetVideoConfig(bytes, length); break;
            case kTempVideoSample: out.AddVideoSample(bytes, length, record.keyFlag != 0, record.timestamp); break;
            case kTempAudioConfig: out.SetAudioConfig(bytes, length, kAudioChannelCode); break;
            case kTempAudioSample: out.AddAudioSample(bytes, length, record.timestamp); break;
            default:
                failed = true;
                progress->reason = "the recording's intermediate file " + tempPath + " holds a record of no known kind";
                break;
            }
        }
        if (!out.Finish()) writeError = out.Error();
    }
    std::fclose(file);
    if (writeError != 0) {
        // The cut file is no movie; the intermediate file holds the whole recording.
        unlink(finalPath.c_str());
        progress->reason = finalPath + " could not be written (" + std::strerror(writeError) +
                           "); the recording is kept in " + tempPath;
        progress->tempKept = true;
        progress->state = kConversionFailed;
        return;
    }
    unlink(tempPath.c_str());
    unlink(TempRecordingTargetFile(tempPath).c_str());
    progress->state = failed ? kConversionFailed : kConversionDone;
}

std::string TempRecordingTargetFile(const std::string& tempPath) { return tempPath + kTargetSuffix; }

bool WriteTempRecordingTarget(const std::string& tempPath, const std::string& finalPath) {
    const std::string path = TempRecordingTargetFile(tempPath);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = write(fd, finalPath.data(), finalPath.size()) == static_cast<ssize_t>(finalPath.size());
    return close(fd) == 0 && ok;
}

std::vector<RecoveredRecording> RecoverTempRecordings(const std::string& folder) {
    std::vector<RecoveredRecording> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return found;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The unique part has no dot: the file's ".final" companion is not one.
        const size_t prefix = sizeof kRecordingTempPrefix - 1;
        if (name.rfind(kRecordingTempPrefix, 0) == 0 && name.find('.', prefix) == std::string::npos)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string temp = folder + "/" + name;
        std::string target;
        if (!ReadSmallFile(TempRecordingTargetFile(temp), &target) || target.empty()) continue;
        const int fd = open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // Another user's file, or one a running recorder holds, stays as it is.
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid() ||
            flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        RecoveredRecording recovered;
        recovered.tempPath = temp;
        recovered.finalPath = FreeTarget(target);
        ConversionProgress progress;
        ConvertTempRecording(temp, recovered.finalPath, &progress);
        // A killed recording may end in a record cut short: what came before is the movie.
        struct stat made {};
        recovered.converted = !progress.tempKept.load() && stat(recovered.finalPath.c_str(), &made) == 0;
        recovered.reason = progress.reason;
        close(fd);
        found.push_back(std::move(recovered));
    }
    return found;
}
