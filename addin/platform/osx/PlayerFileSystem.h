#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/osx/OSXFileSystem.h"

// The file-system object the runtime creates: the platform's file system with the player's
// folders, its temporary files ("ZorvelTmp.XXXXXX" in the temporary folder) and the download
// quarantine, which lives in the extended attribute "user.com.apple.quarantine".
class PlayerFileSystem : public OSXFileSystem {
public:
    static constexpr char kQuarantineAttribute[] = "user.com.apple.quarantine";
    static constexpr char kTemporaryTemplate[] = "ZorvelTmp.XXXXXX";

    PlayerFileSystem() = default;
    explicit PlayerFileSystem(int /*unused*/) {}
    ~PlayerFileSystem() override = default;

    // Below the XDG cache home.
    bool GetCacheFolder(ZorvelFileString* folder);
    // The home folder for flag 0; no other flag has a folder.
    bool GetUserFolder(ZorvelFileString* folder, int flag);
    // 0 the machine-wide Velnor folder, 1 the add-in's own, 2 the home folder; others none.
    bool GetSharedFolder(ZorvelFileString* folder, int kind);
    bool MapPath(const ZorvelFileString& path, ZorvelFileString* out);
    // "Disk:rest" becomes "Disk_VOL:rest" (the first colon only).
    static bool EncodeVolumeSeparator(std::string* text);
    bool CreateTemporaryFilePath(ZorvelFileString* path) override;

    // Marks a downloaded file unsafe (with where it came from) or clears the mark; a file that
    // already has the asked state is left alone.
    bool MarkDownloadedFileAsUnsafeOrSafe(const ZorvelFileString& path, const char* dataURL, const char* originURL,
                                          bool unsafe);
    bool GetDownloadedStatus(const ZorvelFileString& path);
    // Linux has no alias files.
    bool IsAliasFile(const ZorvelFileString& path);
};

// The Cocoa folder kinds and domain masks callers ask for system folders by.
enum SystemFolderKind : int {
    kLibraryFolderKind = 5,
    kUsersFolderKind = 7,
    kDocumentsFolderKind = 9,
    kDesktopFolderKind = 12,
    kCachesFolderKind = 13,
    kApplicationSupportFolderKind = 14,
    kDownloadsFolderKind = 15,
    kMoviesFolderKind = 17,
    kMusicFolderKind = 18,
    kPicturesFolderKind = 19,
};
enum SystemFolderDomain : int { kUserDomain = 1, kLocalDomain = 2, kNetworkDomain = 4, kSystemDomain = 8 };
// A system folder by kind, from the first domain of the mask (user, local, network, system) that
// has one: the user's are the XDG base and user folders, the machine's the XDG configuration
// folder and the parent of the home folder. False with the output empty when none has it.
bool GetSystemFolder(int domains, int folderKind, ZorvelFileString* out);
// The HFS type code of the resolved path, 0 when none.
uint32_t GetHFSTypeCode(const ZorvelFileString& path);
// A file URL of an existing path, resolved; folders end in "/".
bool FileURLForExistingPath(const std::string& path, bool isFolder, std::string* url);
// The add-in's signed-message verifier, which the program installs (it sits above this layer):
// true with the signed content, false with it empty.
using SignedMessageVerifier = bool (*)(const uint8_t* message, size_t length, std::vector<uint8_t>* content);
void SetSignedMessageVerifier(SignedMessageVerifier verifier);
// The content of a signed message in a new buffer (std::free releases it) and its length; on any
// failure (no verifier installed included) null and 0.
bool VerifySignedContent(const uint8_t* data, size_t length, uint8_t** outData, uint32_t* outLength);
// Removes a file or a whole folder; error 0 or 2038.
bool RemoveItem(const std::string& path, int32_t* error);
// Moves an item where nothing is yet; error 0 or 2038.
bool MoveItem(const std::string& from, const std::string& to, int32_t* error);
