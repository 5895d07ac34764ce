#include "platformplayer/browser/DigestFile.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platformplayer/browser/SignedMessage.h"

namespace {

constexpr const char kReferenceOpen[] = "<Reference URI=\"";
constexpr const char kReferenceClose[] = "\" />";
constexpr size_t kMinReferenceLine = 21;
constexpr const char kDigestOpen[] = "<DigestValue>";
constexpr const char kDigestClose[] = "</DigestValue>";
constexpr size_t kMinDigestLine = 28;
constexpr size_t kMaxDigestText = 71;
constexpr size_t kHashBlock = 65536;
constexpr size_t kMaxBase64Input = 0x3FFFFFFF;
// A signed digest file is small; anything larger is refused before it is verified.
constexpr std::streamoff kMaxDigestFileBytes = 1 << 20;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void HashFile(EVP_MD_CTX* context, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::vector<char> block(kHashBlock);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) EVP_DigestUpdate(context, block.data(), static_cast<size_t>(got));
    }
}

}  // namespace

DigestFile ParseDigestFile(const std::string& text) {
    DigestFile file;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() >= kMinReferenceLine && StartsWith(line, kReferenceOpen) && EndsWith(line, kReferenceClose)) {
            const size_t start = sizeof kReferenceOpen - 1;
            file.paths.push_back(line.substr(start, line.size() - start - (sizeof kReferenceClose - 1)));
        } else if (line.size() >= kMinDigestLine && StartsWith(line, kDigestOpen) && EndsWith(line, kDigestClose)) {
            const size_t start = sizeof kDigestOpen - 1;
            const size_t length = line.size() - start - (sizeof kDigestClose - 1);
            file.digest = line.substr(start, std::min(length, kMaxDigestText));
        }
    }
    return file;
}

std::string Base64Encode(const uint8_t* bytes, size_t count) {
    // A digest is a few dozen bytes; OpenSSL counts in int.
    if (count == 0 || count > kMaxBase64Input) return {};
    std::string out((count + 2) / 3 * 4 + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(count));
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string DigestOfFiles(const std::string& folder, const std::vector<std::string>& paths) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
    for (const std::string& path : paths) {
        const std::filesystem::path file = std::filesystem::path(folder) / path;
        HashFile(context.get(), file);
        std::error_code missing;
        const std::filesystem::path fork = file.string() + "_rsrc";
        if (std::filesystem::exists(fork, missing)) HashFile(context.get(), fork);
    }
    uint8_t hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), hash, &size) != 1) return {};
    return Base64Encode(hash, size);
}

namespace {

// The signed digest file `fileName` of the folder, verified and parsed; false when it is missing,
// too long, not verified or names no digest.
bool ReadSignedDigest(const std::filesystem::path& folder, const char* fileName, const std::string& certificatePath,
                      DigestFile* out) {
    std::ifstream in(folder / fileName, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxDigestFileBytes) return false;
    in.seekg(0);
    std::vector<uint8_t> message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> content;
    if (!VerifyMessage(message.data(), message.size(), &content, certificatePath)) return false;
    *out = ParseDigestFile(std::string(content.begin(), content.end()));
    return !out->digest.empty();
}

}  // namespace

bool VerifyInstalledProduct(const std::string& name, const std::string& productPath, const std::string& certificatePath,
                            bool* bundleForm) {
    const std::filesystem::path folder = std::filesystem::path(productPath).parent_path();
    DigestFile digest;
    if (!ReadSignedDigest(folder, "digest.s", certificatePath, &digest)) return false;
    const std::string plain = name;
    const std::string bundle = name + ".app/Contents/MacOS/" + name;
    bool listsPlain = false;
    bool listsBundle = false;
    for (const std::string& path : digest.paths) {
        listsPlain = listsPlain || path == plain;
        listsBundle = listsBundle || path == bundle;
    }
    if (listsPlain == listsBundle) return false;
    if (DigestOfFiles(folder.string(), digest.paths) != digest.digest) return false;
    if (bundleForm != nullptr) *bundleForm = listsBundle;
    return true;
}

bool VerifyBrowserShellDigest(const std::string& bundlePath, const std::string& certificatePath,
                              const std::string& filesFolder) {
    const std::filesystem::path folder = std::filesystem::path(bundlePath).parent_path();
    DigestFile digest;
    if (!ReadSignedDigest(folder, "cefdigest.s", certificatePath, &digest)) return false;
    return DigestOfFiles(filesFolder.empty() ? folder.string() : filesFolder, digest.paths) == digest.digest;
}
