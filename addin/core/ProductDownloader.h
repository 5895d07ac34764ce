#pragma once
// The product launcher's portable side: legacy content asks about the maker's other desktop
// products, starts one with arguments, or asks for one to be downloaded. Names are checked, the
// launch command line and the download locations built here; finding, starting and installing
// products on disk is the platform's (ProductLaunchPlatform, the add-in's launch manager).
#include <cstdint>
#include <string>
#include <string_view>

class CoreGlobals;

// What the platform does with products on disk. `shared` selects the runtime's shared add-ins
// folder instead of the add-in's own product folder.
class ProductLaunchPlatform {
public:
    virtual ~ProductLaunchPlatform() = default;
    virtual bool IsRunning(const std::string& name) = 0;
    virtual bool IsInstalled(const std::string& name, bool shared) = 0;
    virtual bool Launch(const std::string& name, const std::string& arguments, bool shared) = 0;
    // Empty when the product is not installed or has no version.
    virtual std::string InstalledVersion(const std::string& name, bool shared) = 0;
};

// What the launch command line tells of the calling movie.
struct ProductLaunchFacts {
    std::string sandboxTypeName;  // "remote", "localWithFile", ...
    std::string securityDomain;   // remote content's
    std::string movieUrl;
    bool userAction = false;  // the player allows a user-initiated action now
};

class ProductDownloader {
public:
    // The product natives' operations.
    static constexpr int32_t kIsRunning = 0;
    static constexpr int32_t kIsInstalled = 1;
    static constexpr int32_t kLaunch = 2;
    static constexpr int32_t kDownload = 3;
    static constexpr int32_t kInstalledVersion = 4;
    static constexpr int32_t kSharedIsInstalled = 5;
    static constexpr int32_t kSharedLaunch = 6;
    static constexpr int32_t kSharedInstalledVersion = 7;
    // Download locations.
    static constexpr int32_t kDescription = 0;
    static constexpr int32_t kApplication = 1;
    static constexpr int32_t kDigest = 2;
    static constexpr size_t kMaxNameLength = 31;
    static constexpr const char kRuntimeVersion[] = "2020,10,3,64";
    // The maker's domain and hosts.
    static constexpr const char kVendorDomain[] = "velnorzorvel.com";
    static constexpr const char kWebHost[] = "www.velnorzorvel.com";
    static constexpr const char kFileHost[] = "download.velnorzorvel.com";

    // 1 to 31 of A-Z, a-z and 0-9.
    static bool IsProductName(std::string_view name);
    // The maker's own products that content may not start (any ASCII case).
    static bool IsRefusedLaunch(std::string_view name);
    // "-playerVersion=... -sandboxType=... [-securityDomain=... -https=...] -fromUserEvent=... -- ARGS".
    static std::string BuildLaunchArguments(const ProductLaunchFacts& facts, const std::string& argumentText);
    // http:// or https://, a label of 1 to 32 of a-z, 0-9 and "-", the maker's domain, then "/":
    // the host, the rest from that "/" and whether it is https.
    static bool IsVendorDownloadUrl(std::string_view url, std::string* host, std::string* rest, bool* https);

    // The download request's arguments: a product name (1-31 letters and digits, not listed in the
    // administrator's "ProductDisabled"), lower-cased; an optional parameter text; an optional
    // path of "-", "/", "_" and letters and digits without "//", which clears the CGI form.
    // False refuses the download.
    bool Init(const CoreGlobals* globals, std::string_view name, const std::string* parameter, const std::string* path);
    // The location of the description, the application archive or its digest. The administrator's
    // "ProductDownloadBaseUrl" replaces the base when its entry is on the maker's hosts.
    std::string BuildDownloadUrl(const CoreGlobals* globals, int32_t kind, const std::string& downloadQuery) const;

    const std::string& productName() const { return m_name; }
    const std::string& parameter() const { return m_parameter; }
    const std::string& downloadPath() const { return m_path; }
    bool useCgi() const { return m_useCgi; }

private:
    std::string m_name;
    std::string m_parameter;
    std::string m_path;
    bool m_useCgi = true;
};
