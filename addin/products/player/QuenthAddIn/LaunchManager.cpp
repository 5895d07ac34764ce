#include "products/player/QuenthAddIn/LaunchManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/ResourceFork.h"
#include "nstask/NSTask.h"
#include "platformplayer/CommonPlayer.h"
#include "platformplayer/browser/DigestFile.h"
#include "platformplayer/browser/MacBrowserProvider.h"
#include "platformplayer/browser/SignedMessage.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kLegacyHostFolder[] = "www.velnorzorvel.com";
constexpr size_t kMaxNameLength = 31;
constexpr size_t kHeaderBytes = 8;
// A resource section follows only when at least this much is left after the payload stream.
constexpr size_t kMinResourceSection = 9;
constexpr auto kUnzipTimeout = std::chrono::minutes(10);
constexpr size_t kInflateStep = 1 << 16;

uint32_t Big32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    return close(fd) == 0 && written == bytes.size();
}

}  // namespace

std::string LaunchManager::BaseFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return (fs::path(home) / "Library/Preferences/Pemrik/Zorvel Player" / kLegacyHostFolder / "bin").string();
}

std::string LaunchManager::GetProductPath(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength) return {};
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
    const std::string base = BaseFolder();
    return base.empty() ? std::string() : (fs::path(base) / name / name).string();
}

bool LaunchManager::Inflate(const uint8_t* stream, size_t length, uint32_t declared, std::vector<uint8_t>* out,
                            size_t* consumed) {
    out->clear();
    *consumed = 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream);
    z.avail_in = static_cast<uInt>(std::min<size_t>(length, UINT32_MAX));
    // The output grows as the stream gives bytes, up to the stated length: a stated length is no
    // promise, and only inflated bytes are kept (a short stream leaves no unwritten tail).
    int status = Z_OK;
    while (status == Z_OK && out->size() < declared) {
        const size_t before = out->size();
        const size_t step = std::min<size_t>(kInflateStep, declared - before);
        out->resize(before + step);
        z.next_out = out->data() + before;
        z.avail_out = static_cast<uInt>(step);
        status = inflate(&z, Z_NO_FLUSH);
        out->resize(before + step - z.avail_out);
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the input ended early
    }
    *consumed = length - z.avail_in;
    inflateEnd(&z);
    return status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR;
}

bool LaunchManager::ParsePackage(const uint8_t* bytes, size_t length, ProductPackage* out) {
    *out = ProductPackage{};
    if (bytes == nullptr || length < kHeaderBytes) return false;
    if (std::memcmp(bytes, "Zzip", 4) == 0)
        out->archive = true;
    else if (std::memcmp(bytes, "Troy", 4) != 0)
        return false;
    out->payloadLength = Big32(bytes + 4);
    if (out->payloadLength > kMaxInflatedBytes) return false;
    size_t consumed = 0;
    if (!Inflate(bytes + kHeaderBytes, length - kHeaderBytes, out->payloadLength, &out->payload, &consumed))
        return false;
    size_t at = kHeaderBytes + consumed;
    if (out->archive || length - at < kMinResourceSection) return true;
    if (std::memcmp(bytes + at, "Rsrc", 4) == 0) at += 4;
    if (length - at < 4) return true;
    out->resourceLength = Big32(bytes + at);
    at += 4;
    if (out->resourceLength == 0) return true;
    if (out->resourceLength > kMaxInflatedBytes) return false;
    return Inflate(bytes + at, length - at, out->resourceLength, &out->resource, &consumed);
}

bool LaunchManager::Relaunch(const std::string& bundlePath, const std::string& reopenUrl) {
    const fs::path program = fs::path(bundlePath) / "Contents/Resources/relaunch.app/Contents/MacOS/relaunch";
    const std::string base = BaseFolder();
    std::error_code failed;
    if (base.empty() || bundlePath.empty() || !fs::is_regular_file(program, failed)) return false;
    // The add-in's own product folder, where start-up looks for the relaunch files.
    const fs::path folder = fs::path(base) / "velnorquenthaddin";
    fs::create_directories(folder, failed);
    if (failed) return false;
    const fs::path copy = folder / "relaunch";
    // A copy already there means a relaunch is under way.
    if (!fs::copy_file(program, copy, fs::copy_options::none, failed) || failed) return false;
    if (!reopenUrl.empty()) {
        const std::string text = reopenUrl + "&reconnect=true";
        const fs::path temporary = folder / "relaunchUrl.new";
        if (!WriteFile(temporary, std::vector<uint8_t>(text.begin(), text.end()))) return false;
        fs::rename(temporary, folder / "relaunchUrl", failed);
        if (failed) return false;
    }
    if (chmod(copy.c_str(), 0700) != 0) return false;
    return CommonPlayer::StartProgram({copy.string(), bundlePath, std::to_string(getpid())});
}

int LaunchManager::Unzip(const std::string& archive) {
    nstask::TaskRequest request;
    request.arguments = {"/usr/bin/unzip", "-qq", archive, "-d", fs::path(archive).parent_path().string()};
    request.timeout = kUnzipTimeout;
    const nstask::TaskResult result = nstask::NSTask::run(request);
    return result.started ? result.exitStatus : -1;
}

int32_t LaunchManager::Install(const std::string& name, const uint8_t* signedPackage, size_t length,
                               const std::string& certificatePath) {
    std::vector<uint8_t> package;
    if (!VerifyMessage(signedPackage, length, &package, certificatePath)) return kNotVerified;
    const std::string productPath = GetProductPath(name);
    ProductPackage parsed;
    if (productPath.empty() || !ParsePackage(package.data(), package.size(), &parsed)) return kFailure;
    const fs::path product(productPath);
    std::error_code failed;
    fs::create_directories(product.parent_path(), failed);
    if (failed) return kFailure;
    const fs::path target = parsed.archive ? fs::path(productPath + ".zip") : product;
    const fs::path bundle = productPath + ".app";
    fs::remove_all(target, failed);
    if (!failed && parsed.archive) fs::remove_all(bundle, failed);
    if (!failed && parsed.archive) fs::remove(product, failed);
    if (failed) return kFailure;
    bool done = WriteFile(target, parsed.payload);
    if (done && parsed.archive) {
        done = Unzip(target.string()) == 0;
        fs::remove(target, failed);
    } else if (done && !parsed.resource.empty()) {
        done = WriteFile(productPath + "_rsrc", parsed.resource);
    }
    if (done && !parsed.archive) done = chmod(target.c_str(), 0700) == 0;
    if (!done) {
        fs::remove_all(target, failed);
        if (parsed.archive) fs::remove_all(bundle, failed);
        return kFailure;
    }
    return kSuccess;
}

int32_t LaunchManager::WriteDigest(const std::string& name, const uint8_t* bytes, size_t length) {
    const std::string productPath = GetProductPath(name);
    if (productPath.empty() || bytes == nullptr) return kFailure;
    const fs::path folder = fs::path(productPath).parent_path();
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) return kFailure;
    return WriteFile(folder / "digest.s", std::vector<uint8_t>(bytes, bytes + length)) ? kSuccess : kFailure;
}

bool LaunchManager::IsInstalled(const std::string& name, const std::string& certificatePath) {
    const std::string productPath = GetProductPath(name);
    bool bundleForm = false;
    if (productPath.empty() || !VerifyInstalledProduct(name, productPath, certificatePath, &bundleForm)) return false;
    std::error_code missing;
    return fs::exists(bundleForm ? fs::path(productPath + ".app/Contents/MacOS/" + name) : fs::path(productPath),
                      missing);
}

namespace {

// A bundle's Info.plist or a fork is small; a larger file is not read.
constexpr uintmax_t kMaxVersionSourceBytes = 1024 * 1024;
constexpr int16_t kShortVersionResource = 2;
// 'vers': the short version is a Pascal string at this offset.
constexpr uint32_t kShortVersionOffset = 6;

std::string ReadSmallFile(const fs::path& path) {
    std::error_code missing;
    const uintmax_t size = fs::file_size(path, missing);
    if (missing || size > kMaxVersionSourceBytes) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ShortVersionOfFork(const std::string& fork) {
    const uint8_t* vers = nullptr;
    uint32_t length = 0;
    if (!FindResource(reinterpret_cast<const uint8_t*>(fork.data()), fork.size(), ResourceType("vers"),
                      kShortVersionResource, &vers, &length) ||
        length <= kShortVersionOffset || kShortVersionOffset + 1u + vers[kShortVersionOffset] > length)
        return {};
    return std::string(reinterpret_cast<const char*>(vers) + kShortVersionOffset + 1, vers[kShortVersionOffset]);
}

}  // namespace

std::string LaunchManager::GetInstalledVersion(const std::string& name, const std::string& certificatePath) {
    const std::string productPath = GetProductPath(name);
    bool bundleForm = false;
    if (productPath.empty() || !VerifyInstalledProduct(name, productPath, certificatePath, &bundleForm)) return {};
    if (!bundleForm) return ShortVersionOfFork(ReadSmallFile(productPath + "_rsrc"));
    BundleInfo info;
    const std::string plist = ReadSmallFile(productPath + ".app/Contents/Info.plist");
    return !plist.empty() && ParseBundleInfo(plist, &info) ? info.version : std::string();
}

std::vector<std::string> LaunchManager::SplitArguments(const std::string& text) {
    std::vector<std::string> arguments;
    size_t i = 0;
    const auto separator = [](char c) { return c == ' ' || c == '\t'; };
    while (i < text.size()) {
        while (i < text.size() && separator(text[i])) ++i;
        if (i >= text.size()) break;
        std::string argument;
        if (text[i] == '"') {
            const size_t close = text.find('"', i + 1);
            const size_t end = close == std::string::npos ? text.size() : close;
            argument = text.substr(i + 1, end - i - 1);
            i = close == std::string::npos ? text.size() : close + 1;
        } else {
            const size_t start = i;
            while (i < text.size() && !separator(text[i])) ++i;
            argument = text.substr(start, i - start);
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

bool LaunchManager::Launch(const std::string& name, const std::string& arguments, const std::string& certificatePath) {
    const std::string productPath = GetProductPath(name);
    bool bundleForm = false;
    if (productPath.empty() || !VerifyInstalledProduct(name, productPath, certificatePath, &bundleForm)) return false;
    const std::string executable = bundleForm ? productPath + ".app/Contents/MacOS/" + name : productPath;
    std::error_code missing;
    if (!fs::is_regular_file(executable, missing) || access(executable.c_str(), X_OK) != 0) return false;
    std::vector<std::string> argv{executable};
    for (std::string& argument : SplitArguments(arguments)) argv.push_back(std::move(argument));
    return CommonPlayer::StartProgram(argv);
}

namespace {

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The executable a process was started from: its exe link, else the first word of its arguments.
std::string ExecutableOf(const std::filesystem::path& process) {
    std::error_code failed;
    const std::filesystem::path exe = std::filesystem::read_symlink(process / "exe", failed);
    if (!failed && !exe.empty()) return exe.string();
    std::ifstream in(process / "cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return first;
}

int DigitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

}  // namespace

bool LaunchManager::IsRunning(const std::string& name, const std::string& procRoot) {
    if (name.empty()) return false;
    const std::string wanted = Lowered(name);
    std::error_code failed;
    for (std::filesystem::directory_iterator it(procRoot, failed), end; !failed && it != end; it.increment(failed)) {
        const std::string entry = it->path().filename().string();
        if (entry.empty() || !std::all_of(entry.begin(), entry.end(), [](char c) { return DigitValue(c) >= 0; }))
            continue;
        const std::string executable = ExecutableOf(it->path());
        if (!executable.empty() && EndsWith(Lowered(executable), wanted)) return true;
    }
    return false;
}

bool LaunchManager::GetUpdateProduct(const std::string& systemText, std::string* name) {
    constexpr size_t kMajorAt = 7;
    constexpr size_t kMinorAt = 10;
    constexpr int kFirstMajor = 10;
    constexpr int kLastOldMinor = 3;
    name->clear();
    if (systemText.size() <= kMinorAt || systemText.compare(0, 7, "Mac OS ") != 0) return false;
    const int high = DigitValue(systemText[kMajorAt]);
    const int low = DigitValue(systemText[kMajorAt + 1]);
    // The whole minor number: 10.13 is past 10.3, not 10.1.
    int minor = -1;
    for (size_t at = kMinorAt; at < systemText.size() && DigitValue(systemText[at]) >= 0 && minor < 1000; ++at)
        minor = (minor < 0 ? 0 : minor * 10) + DigitValue(systemText[at]);
    if (high < 0 || low < 0 || minor < 0) return false;
    const int major = high * 10 + low;
    if (major < kFirstMajor || (major == kFirstMajor && minor <= kLastOldMinor)) return false;
    *name = "install_all_mac_pl_sgn";
    return true;
}
