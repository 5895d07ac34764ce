// Parses arbitrary bytes as a trust file and as an author file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CoreFileSystem.h"
#include "core/Security/TrustPaths.h"
#include "platform/PlayerTrace.h"

namespace {

// Path resolution is the base's; nothing touches the disk.
class NoFiles : public CoreFileSystem {
public:
    PlatformFile* Open(const ZorvelFileString&, uint32_t) override { return nullptr; }
    bool FileExists(const ZorvelFileString&) override { return false; }
    bool DeleteFile(const ZorvelFileString&) override { return false; }
    bool GetFileSize(const ZorvelFileString&, int64_t*) override { return false; }
    bool CreateFolder(const ZorvelFileString&) override { return false; }
    bool GetPreferencesFolder(ZorvelFileString*) override { return false; }
    bool ListFolder(const ZorvelFileString&, std::vector<std::pair<std::string, bool>>*) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    NoFiles fs;
    ForEachTrustEntry(text, [&](const std::string& entry) {
        std::string normalized;
        if (NormalizeTrustPath(fs, entry, &normalized)) (void)TrustEntryMatches(normalized, "/a/b/c");
    });
    (void)AuthorFileWantsAuthorPrompt(text);
    return 0;
}
