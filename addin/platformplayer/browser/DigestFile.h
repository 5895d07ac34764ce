#pragma once
// Digest files: the signed list of an installed product's files ("digest.s") and the SHA-256 over
// them, which must equal the file's value before the product is reported or started.
#include <cstdint>
#include <string>
#include <vector>

struct DigestFile {
    // Paths relative to the folder of the digest file, in order.
    std::vector<std::string> paths;
    // The Base64 text of the expected SHA-256 (the last value line).
    std::string digest;
};

// The digest file's text, line by line: `<Reference URI="path" />` lines name files, the last
// `<DigestValue>text</DigestValue>` line gives the value (at most 71 characters); other lines are
// ignored.
DigestFile ParseDigestFile(const std::string& text);
// Standard Base64 with padding.
std::string Base64Encode(const uint8_t* bytes, size_t count);
// The Base64 SHA-256 over each listed file of `folder` (and its "_rsrc" resource fork when there
// is one), read in 64 KiB blocks; a file that cannot be opened adds nothing.
std::string DigestOfFiles(const std::string& folder, const std::vector<std::string>& paths);

// The check of an installed product: its folder's "digest.s" verifies against the certificate,
// its value equals the files' digest, and exactly one of the plain executable (folder/name) and
// the bundle executable (folder/name.app/Contents/MacOS/name) is listed; `bundleForm` tells which.
bool VerifyInstalledProduct(const std::string& name, const std::string& productPath, const std::string& certificatePath,
                            bool* bundleForm);
// The check of the browser-engine helper's bundle: "cefdigest.s" of the folder holding the bundle
// verifies against the certificate and its value equals the listed files' digest, those files
// read from `filesFolder` when it is given (a bundle not yet moved into place), else that folder.
bool VerifyBrowserShellDigest(const std::string& bundlePath, const std::string& certificatePath,
                              const std::string& filesFolder = {});
