#include "platformplayer/offline/RecordingOutputPath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

constexpr size_t kChosenCutBytes = 248;

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string RealFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The part of path below root ("" for root itself), or nothing when path is not inside root.
std::optional<std::string> Below(const std::string& path, const std::string& root) {
    if (root.empty()) return std::nullopt;
    if (path == root) return std::string();
    const std::string prefix = root.back() == '/' ? root : root + '/';
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return path.substr(prefix.size());
}

bool HasHiddenComponent(const std::string& relative) {
    std::istringstream in(relative);
    for (std::string part; std::getline(in, part, '/');) {
        if (!part.empty() && part[0] == '.') return true;
    }
    return false;
}

}  // namespace

std::string ChosenFinalPath(const std::string& chosen, RecordingOutputKind kind) {
    const std::string ext = kind == kRecordingZlv ? ".zlv" : ".mp4";
    std::string path = chosen;
    if (path.size() < ext.size() || path.compare(path.size() - ext.size(), ext.size(), ext) != 0) path += ext;
    if (path.size() <= kChosenCutBytes) return path;
    size_t cut = kChosenCutBytes;
    // Never half a character: back up to the start of the one the cut falls in.
    while (cut > 0 && IsContinuationByte(static_cast<unsigned char>(path[cut]))) --cut;
    return path.substr(0, cut);
}

RecordingPathRoots RecordingPathRoots::OfThisUser() {
    RecordingPathRoots roots;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    roots.home = home != nullptr ? home : "";
    const char* temporary = std::getenv("TMPDIR");
    roots.temporary = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    roots.documents = roots.home.empty() ? "" : roots.home + "/Documents";
    return roots;
}

std::optional<std::string> CheckedFinalPath(const std::string& path, const RecordingPathRoots& roots,
                                            std::string* why) {
    const auto refuse = [why](const std::string& reason) -> std::optional<std::string> {
        if (why != nullptr) *why = reason;
        return std::nullopt;
    };
    if (path.empty() || path.find('\0') != std::string::npos) return refuse("it is empty or holds a NUL byte");
    std::string full = path;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        if (path == "." || path == "..") return refuse("it names no file");
        if (roots.documents.empty()) return refuse("there is no documents folder (HOME is not set)");
        // The documents folder is the user's own: made when missing.
        mkdir(roots.documents.c_str(), 0700);
        full = roots.documents + "/" + path;
    } else if (path[0] != '/') {
        return refuse("a path with folders must begin with /");
    }
    std::istringstream parts(full);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part == "..") return refuse("it holds \"..\"");
    }
    const size_t leafAt = full.rfind('/');
    const std::string leaf = full.substr(leafAt + 1);
    if (leaf.empty() || leaf == ".") return refuse("it names no file");
    const std::string named = leafAt == 0 ? "/" : full.substr(0, leafAt);
    const std::string folder = RealFolder(named);
    if (folder.empty() || access(folder.c_str(), W_OK) != 0)
        return refuse("its folder " + named + " is not there or cannot be written");
    const std::optional<std::string> inHome = Below(folder, RealFolder(roots.home));
    const std::optional<std::string> inTemporary = Below(folder, RealFolder(roots.temporary));
    if (!inTemporary && !(inHome && !HasHiddenComponent(*inHome)))
        return refuse("its folder is neither in the home folder (outside its hidden folders) nor in " +
                      roots.temporary);
    const std::string stored = folder == "/" ? "/" + leaf : folder + "/" + leaf;
    struct stat info {};
    // Anything at the leaf, a link included (even one that points nowhere), fails.
    if (lstat(stored.c_str(), &info) == 0) return refuse("something of that name is there already");
    if (stored.size() >= kMaxFinalPathBytes)
        return refuse("it is " + std::to_string(stored.size()) + " bytes long, " +
                      std::to_string(kMaxFinalPathBytes - 1) + " at most are taken");
    return stored;
}

RecordingOutputProperties GetOutputFileProperties(int32_t left, int32_t right, int32_t top, int32_t bottom,
                                                  int64_t videoFrames, int64_t lastVideoTimeMs,
                                                  const std::string& finalPath) {
    RecordingOutputProperties properties;
    properties.width = right - left;
    properties.height = bottom - top;
    if (lastVideoTimeMs > 0 && videoFrames > 0) {
        // ceil(frames / seconds), in whole numbers.
        properties.fps = static_cast<int32_t>((videoFrames * 1000 + lastVideoTimeMs - 1) / lastVideoTimeMs);
    }
    struct stat info {};
    if (!finalPath.empty() && stat(finalPath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        properties.fileSize = info.st_size;
    }
    properties.outputPath = finalPath;
    return properties;
}
