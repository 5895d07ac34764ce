#include "core/PlayerHost/ProductDownloader.h"

#include <cctype>

#include "core/PlayerHost/CoreGlobals.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr size_t kMaxHostLabel = 32;
constexpr const char kCgiPath[] = "/bin/zorveldownload.cgi";
constexpr const char kFilesPath[] = "/get/";
// The maker's e-book reader and its beta edition.
constexpr const char* kRefusedLaunches[] = {"quenthreader", "quenthreaderbeta"};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsDownloadPath(std::string_view path) {
    if (path.empty() || path.find("//") != std::string_view::npos) return false;
    for (char c : path)
        if (!IsAsciiAlnum(c) && c != '-' && c != '/' && c != '_') return false;
    return true;
}

// The download path's folder: its characters from the end up to and including the last "/" go,
// then any "/" left at its end.
std::string FolderOf(std::string path) {
    const size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool ProductDownloader::IsProductName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (char c : name)
        if (!IsAsciiAlnum(c)) return false;
    return true;
}

bool ProductDownloader::IsRefusedLaunch(std::string_view name) {
    for (const char* refused : kRefusedLaunches)
        if (EqualsIgnoringAsciiCase(name, refused)) return true;
    return false;
}

std::string ProductDownloader::BuildLaunchArguments(const ProductLaunchFacts& facts, const std::string& argumentText) {
    std::string line = std::string("-playerVersion=") + kRuntimeVersion + " -sandboxType=" + facts.sandboxTypeName;
    if (facts.sandboxTypeName >= std::string("remote")) {
        size_t start = 0;
        while (start < facts.movieUrl.size() && std::isspace(static_cast<unsigned char>(facts.movieUrl[start])))
            ++start;
        const bool https = StartsWithIgnoringAsciiCase(std::string_view(facts.movieUrl).substr(start), "https:");
        line += " -securityDomain=" + facts.securityDomain + " -https=" + (https ? "true" : "false");
    }
    line += std::string(" -fromUserEvent=") + (facts.userAction ? "true" : "false");
    line += " -- " + argumentText;
    return line;
}

bool ProductDownloader::IsVendorDownloadUrl(std::string_view url, std::string* host, std::string* rest, bool* https) {
    bool secure = false;
    size_t at = 0;
    if (url.substr(0, 7) == "http://") {
        at = 7;
    } else if (url.substr(0, 8) == "https://") {
        at = 8;
        secure = true;
    } else {
        return false;
    }
    const size_t labelStart = at;
    while (at < url.size() && at - labelStart < kMaxHostLabel &&
           ((url[at] >= 'a' && url[at] <= 'z') || (url[at] >= '0' && url[at] <= '9') || url[at] == '-'))
        ++at;
    if (at == labelStart) return false;
    const std::string domain = std::string(".") + kVendorDomain + "/";
    if (url.substr(at, domain.size()) != domain) return false;
    const size_t slash = at + domain.size() - 1;
    if (host != nullptr) *host = std::string(url.substr(labelStart, slash - labelStart));
    if (rest != nullptr) *rest = std::string(url.substr(slash));
    if (https != nullptr) *https = secure;
    return true;
}

bool ProductDownloader::Init(const CoreGlobals* globals, std::string_view name, const std::string* parameter,
                             const std::string* path) {
    if (!IsProductName(name)) return false;
    const std::string given(name);
    if (globals != nullptr && globals->IsProductDisabled(given.c_str())) return false;
    m_name.clear();
    for (char c : given) m_name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (parameter != nullptr) m_parameter = *parameter;
    // An empty path is none: the CGI page serves the product.
    if (path != nullptr && !path->empty()) {
        if (!IsDownloadPath(*path)) return false;
        m_path = *path;
        m_useCgi = false;
    }
    return true;
}

std::string ProductDownloader::BuildDownloadUrl(const CoreGlobals* globals, int32_t kind,
                                                const std::string& downloadQuery) const {
    std::string base;
    if (m_useCgi)
        base = std::string("https://") + kWebHost + kCgiPath;
    else
        base = std::string(kind == kDescription ? "https://" : "http://") + kFileHost + kFilesPath;
    if (globals != nullptr) {
        if (char* configured = globals->GetProductDownloadUrl(m_name.c_str())) {
            const std::string candidate(configured);
            zvm::systemFree(configured);
            if (IsVendorDownloadUrl(candidate, nullptr, nullptr, nullptr)) base = candidate;
        }
    }
    if (m_useCgi) {
        const char* what = kind == kApplication ? "&what=appl" : kind == kDigest ? "&what=digest" : "";
        return base + (base.find('?') != std::string::npos ? "&" : "?") + "product=" + m_name + "&signed=true&" +
               downloadQuery + what;
    }
    if (kind == kDigest) return base + m_path + ".xml";
    if (kind == kApplication) return base + m_path + ".z";
    // The folder's own "description.xml" (a "/" between them, which the folder lost).
    const std::string folder = FolderOf(m_path);
    return base + folder + (folder.empty() ? "" : "/") + "description.xml";
}

void ProductDownloader::SendStatus(const std::string& code, int32_t level) {
    if (m_status) m_status(code, level);
}

void ProductDownloader::DropSinks() {
    m_application.reset();
    m_digest.reset();
}

std::unique_ptr<ProductDownloader> ProductLaunchPlatform::CreateDownloader() {
    return std::make_unique<ProductDownloader>();
}

void ProductDownloader::HandleDialogEvent(int32_t kind, const int32_t* number, ProductDialogObject* object) {
    if (kind == kDialogOpened) {
        if (object == nullptr) return;
        object->name = m_name;
        object->url = BuildDownloadUrl(m_globals, kDescription, m_downloadQuery);
        object->domain = kWebHost;
        object->param = m_parameter;
        object->useCgi = m_useCgi;
        object->mode = kDialogMode;
        return;
    }
    if (kind != kDialogEvent) return;
    if (number != nullptr) {
        if (*number == kEndComplete) {
            if (m_platform != nullptr) (void)m_platform->RelaunchAfterDownload();
            SendStatus("Download.Complete", kStatusLevel);
        } else {
            SendStatus(*number == kEndCancelled ? "Download.Cancelled" : "Download.Failed", kStatusLevel);
        }
        return;
    }
    if (object == nullptr) {
        SendStatus("Download.Failed", kMissingObjectLevel);
        return;
    }
    if (object->start) {
        object->error = StartLoads();
    } else if (object->finish) {
        object->error = FinishLoads();
    } else {
        Progress(object);
    }
}

int32_t ProductDownloader::StartLoads() {
    DropSinks();
    m_application = CreateSink(kApplication);
    m_digest = CreateSink(kDigest);
    if (HasSinks() && m_application->StartLoad(BuildDownloadUrl(m_globals, kApplication, m_downloadQuery)) &&
        m_digest->StartLoad(BuildDownloadUrl(m_globals, kDigest, m_downloadQuery)))
        return 0;
    DropSinks();
    return kDownloadError;
}

int32_t ProductDownloader::FinishLoads() {
    if (!HasSinks()) return kDownloadError;
    m_application->Service();
    m_digest->Service();
    int32_t result = kDownloadError;
    // Only what arrived whole is installed: a cut archive or digest is a failed download.
    if (m_platform != nullptr && m_application->Complete() && m_digest->Complete()) {
        result = m_platform->InstallArchive(m_name, m_application->TakeData());
        if (result == 0) result = m_platform->SaveDigest(m_name, m_digest->TakeData());
    }
    DropSinks();
    return result;
}

void ProductDownloader::Progress(ProductDialogObject* object) {
    if (!HasSinks()) {
        object->error = kDownloadError;
        return;
    }
    m_application->Service();
    m_digest->Service();
    if (m_application->Failed() || m_digest->Failed()) {
        object->error = kDownloadError;
        return;
    }
    const int64_t applicationTotal = m_application->Total(), digestTotal = m_digest->Total();
    if (applicationTotal < 0 || digestTotal < 0) {
        object->position = object->length = -1;
    } else if (applicationTotal == 0 || digestTotal == 0) {
        object->position = object->length = 0;
    } else {
        object->position = m_application->Received() + m_digest->Received();
        object->length = applicationTotal + digestTotal;
    }
}
