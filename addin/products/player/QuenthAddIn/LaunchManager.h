#pragma once
// The products the runtime's product manager installs, checks and starts for a movie: each in its
// folder under the add-in's base folder, installed from a signed package, reported and started only
// when its signed digest agrees with its files. Results: kSuccess, kFailure, kNotVerified.
#include <cstdint>
#include <string>
#include <vector>

struct ProductPackage {
    bool archive = false;  // "Zzip": a zip of the product's .app bundle; else "Troy", a plain executable
    uint32_t payloadLength = 0;
    std::vector<uint8_t> payload;  // the inflated bytes (only those the stream gave)
    uint32_t resourceLength = 0;
    std::vector<uint8_t> resource;  // the inflated resource fork ("Troy" only; empty: none)
};

class LaunchManager {
public:
    static constexpr int32_t kSuccess = 0;
    static constexpr int32_t kFailure = 3;
    static constexpr int32_t kNotVerified = 6;
    // An inflated payload or fork larger than this is refused.
    static constexpr uint32_t kMaxInflatedBytes = 1u << 30;

    // ~/Library/Preferences/Pemrik/Zorvel Player/<host>/bin; empty without a home.
    static std::string BaseFolder();
    // A name of 1 to 31 letters and digits; any other gives an empty path.
    static std::string GetProductPath(const std::string& name);

    // The unsigned package: kind, the payload's zlib stream and, after a "Troy" payload, the
    // optional "Rsrc" resource section. False for a short or unknown package or a broken stream.
    static bool ParsePackage(const uint8_t* bytes, size_t length, ProductPackage* out);
    // A zlib stream into at most `declared` bytes: only what it inflated is kept (a short stream
    // gives a short result); `consumed` is the input it read. False for a dictionary request or an
    // error.
    static bool Inflate(const uint8_t* stream, size_t length, uint32_t declared, std::vector<uint8_t>* out,
                        size_t* consumed);

    // Verifies the signed package against the certificate, then writes the product: the archive
    // unzipped into the product folder (and removed), or the executable with its fork, owner
    // execute added. A failure removes what was written.
    static int32_t Install(const std::string& name, const uint8_t* signedPackage, size_t length,
                           const std::string& certificatePath);
    // Replaces the product's "digest.s" with the bytes as received: kSuccess or kFailure.
    static int32_t WriteDigest(const std::string& name, const uint8_t* bytes, size_t length);
    static bool IsInstalled(const std::string& name, const std::string& certificatePath);
    // The verified product's version: its bundle's CFBundleVersion, or for a plain executable the
    // short version text of 'vers' resource 2 in its fork; empty when there is none.
    static std::string GetInstalledVersion(const std::string& name, const std::string& certificatePath);
    // Starts the verified product with the arguments of the text (SplitArguments), directly.
    static bool Launch(const std::string& name, const std::string& arguments, const std::string& certificatePath);
    // Whether a process of the system runs an executable whose path, lower-cased, ends with the
    // lower-cased name (the path the process was started from, else its first argument; processes
    // without arguments, as the kernel's own, are passed over). `procRoot`: the process table's
    // folder, for tests.
    static bool IsRunning(const std::string& name, const std::string& procRoot = "/proc");
    // The update product for the runtime's system description ("Mac OS " and its dotted version:
    // the major version at characters 7 and 8, the minor from character 10): "install_all_mac_pl_sgn"
    // from 10.4 on; false (and an empty name) below that or for a text without that version.
    static bool GetUpdateProduct(const std::string& systemText, std::string* name);
    // Spaces and tabs separate; a double quote opening an argument runs to the next one (the quotes
    // dropped); a quote inside an argument is a character; no escapes.
    static std::vector<std::string> SplitArguments(const std::string& text);
    // After a completed download: copies the bundle's relaunch program
    // (Contents/Resources/relaunch.app/Contents/MacOS/relaunch) into the add-in folder as "relaunch"
    // (nothing when one is there already), writes the movie to reopen plus "&reconnect=true" to
    // "relaunchUrl" when there is one, and starts the copy with the bundle's path and this
    // process's id. False when a step failed (the running add-in goes on).
    static bool Relaunch(const std::string& bundlePath, const std::string& reopenUrl);
    // unzip -qq ARCHIVE -d FOLDER (the archive's folder), waited for; its exit status, -1 when it
    // did not run.
    static int Unzip(const std::string& archive);
};
