#pragma once
// The product launcher's portable side: legacy content asks about the maker's other desktop
// products, starts one with arguments, or asks for one to be downloaded. Names are checked, the
// launch command line and the download locations built here; finding, starting and installing
// products on disk is the platform's (ProductLaunchPlatform, the add-in's launch manager).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProductDownloadSink.h"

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
    // A downloaded product: its archive installed, then its digest saved (0, else the failure's
    // number), and the runtime restarted once the download completed. A platform that cannot
    // install fails them.
    static constexpr int32_t kPlatformFailure = 3;
    virtual int32_t InstallArchive(const std::string& /*name*/, const std::vector<uint8_t>& /*archive*/) {
        return kPlatformFailure;
    }
    virtual int32_t SaveDigest(const std::string& /*name*/, const std::vector<uint8_t>& /*digest*/) {
        return kPlatformFailure;
    }
    virtual bool RelaunchAfterDownload() { return false; }
    // The player's downloader of this platform's kind (its sinks load the files).
    virtual std::unique_ptr<class ProductDownloader> CreateDownloader();
};

// The settings dialog's object of a download event: what the dialog is told when it opens, what it
// asks ("start", "finish", else a progress poll) and what it is answered.
struct ProductDialogObject {
    std::string name;
    std::string url;
    std::string domain;
    std::string param;
    bool useCgi = false;
    int32_t mode = 0;
    bool start = false;
    bool finish = false;
    int32_t error = 0;
    int64_t position = 0;
    int64_t length = 0;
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

    // The download, as the settings dialog drives it. Kinds: kDialogOpened fills the object;
    // kDialogEvent with a number (null: the object is missing) ends the download (0 complete: the
    // platform relaunches the runtime; 1 cancelled; else failed), with an object starts the two
    // loads ("start"), installs what came ("finish") or reports the bytes received of both (a
    // poll). "error" answers kDownloadError when the loads or the sinks fail.
    static constexpr int32_t kDialogOpened = 0;
    static constexpr int32_t kDialogEvent = 1;
    static constexpr int32_t kDialogMode = 3;
    static constexpr int32_t kDownloadError = 5;
    static constexpr int32_t kEndComplete = 0;
    static constexpr int32_t kEndCancelled = 1;
    static constexpr int32_t kMissingObjectLevel = 4;
    static constexpr int32_t kStatusLevel = 0;
    void HandleDialogEvent(int32_t kind, const int32_t* number, ProductDialogObject* object);
    // Where the loads go and what is told ("code", "level" to the product object's "onStatus").
    void SetPlatform(ProductLaunchPlatform* platform) { m_platform = platform; }
    void SetStatusHandler(std::function<void(const std::string& code, int32_t level)> handler) {
        m_status = std::move(handler);
    }
    void SetDownloadContext(const CoreGlobals* globals, std::string downloadQuery) {
        m_globals = globals;
        m_downloadQuery = std::move(downloadQuery);
    }
    // A sink for the kind's file (kApplication, kDigest); null where the downloader cannot load.
    virtual std::unique_ptr<ProductDownloadSink> CreateSink(int32_t /*kind*/) { return nullptr; }
    virtual ~ProductDownloader() = default;
    bool HasSinks() const { return m_application != nullptr && m_digest != nullptr; }

    const std::string& productName() const { return m_name; }
    const std::string& parameter() const { return m_parameter; }
    const std::string& downloadPath() const { return m_path; }
    bool useCgi() const { return m_useCgi; }

private:
    void SendStatus(const std::string& code, int32_t level);
    int32_t StartLoads();
    int32_t FinishLoads();
    void Progress(ProductDialogObject* object);
    void DropSinks();

    ProductLaunchPlatform* m_platform = nullptr;
    std::function<void(const std::string&, int32_t)> m_status;
    const CoreGlobals* m_globals = nullptr;
    std::string m_downloadQuery;
    std::unique_ptr<ProductDownloadSink> m_application;
    std::unique_ptr<ProductDownloadSink> m_digest;
    std::string m_name;
    std::string m_parameter;
    std::string m_path;
    bool m_useCgi = true;
};
