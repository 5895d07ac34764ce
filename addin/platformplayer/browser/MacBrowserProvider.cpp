#include "platformplayer/browser/MacBrowserProvider.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <tinyxml2.h>

#include "platform/PlayerTrace.h"
#include "platformplayer/CommonPlayer.h"
#include "platformplayer/browser/DigestFile.h"
#include "platformplayer/player/MainRunLoop.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kServedPrefix = "VelnorAddinConnection";
constexpr const char* kHelperPrefix = "VelnorRuzArozuroion";
constexpr const char* kTracePrefix = "addinTrace:";
constexpr const char* kWindowOpenPrefix = "JSDispatch:windowOpen:";
constexpr size_t kReadBlock = 64 * 1024;
constexpr uintmax_t kMaxPlistBytes = 1024 * 1024;

// Channel numbers are never reused within the process.
std::atomic<int32_t> gNextChannel{0};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

HelperMessage Request(const char* selector, std::vector<HelperArgument> arguments = {}) {
    return HelperMessage{selector, std::move(arguments)};
}

}  // namespace

std::string CMacBrowserProvider::ServedChannelName(int32_t channel) { return kServedPrefix + std::to_string(channel); }
std::string CMacBrowserProvider::HelperChannelName(int32_t channel) { return kHelperPrefix + std::to_string(channel); }

CMacBrowserProvider::CMacBrowserProvider(CorePlayer* player, IBrowserProviderOwner* owner, MainRunLoop* loop,
                                         const std::string& bundlePath)
    : CBrowserProvider(player, owner), m_loop(loop), m_channel(gNextChannel.fetch_add(1)) {
    m_served = ServeHelperChannel(ServedChannelName(m_channel));
    if (m_served >= 0 && m_loop != nullptr) m_loop->WatchReadable(m_served, [this] { Accept(); });
    const std::string executable = BundleExecutablePath(bundlePath);
    if (!executable.empty()) (void)CommonPlayer::StartProgram({executable, std::to_string(m_channel)}, &m_helper);
}

CMacBrowserProvider::~CMacBrowserProvider() {
    for (const auto& connection : m_connections) {
        if (m_loop != nullptr) m_loop->RemoveWatch(connection->fd);
        close(connection->fd);
    }
    if (m_served >= 0) {
        if (m_loop != nullptr) m_loop->RemoveWatch(m_served);
        close(m_served);
        const std::string path = HelperChannelPath(ServedChannelName(m_channel));
        if (!path.empty()) (void)unlink(path.c_str());
    }
}

bool CMacBrowserProvider::Send(HelperMessage message) {
    const int fd = ConnectHelperChannel(HelperChannelName(m_channel));
    if (fd < 0) return false;
    const bool sent = WriteHelperMessage(fd, EncodeHelperMessage(message));
    close(fd);
    return sent;
}

bool CMacBrowserProvider::Ask(const std::string& selector) {
    const int fd = ConnectHelperChannel(HelperChannelName(m_channel));
    if (fd < 0) return false;
    HelperMessage answer;
    HelperMessageReader reader;
    const bool answered = WriteHelperMessage(fd, EncodeHelperMessage(HelperMessage{selector, {}})) &&
                          ReadHelperMessage(fd, &reader, &answer) && answer.selector == "reply:";
    close(fd);
    return answered && answer.arguments[0].flag;
}

bool CMacBrowserProvider::GetAddress(std::string* /*value*/) { return true; }
bool CMacBrowserProvider::NavigateTo(const std::string& address) {
    return Send(Request("NavigateTo:", {HelperText(address)}));
}
bool CMacBrowserProvider::CanGoBack() { return Ask("canGoBack"); }
bool CMacBrowserProvider::GoBack() { return Send(Request("goBack")); }
bool CMacBrowserProvider::CanGoForward() { return Ask("canGoForward"); }
bool CMacBrowserProvider::GoForward() { return Send(Request("goForward")); }

void CMacBrowserProvider::SetPageSize(uint32_t width, uint32_t height) {
    TMutexLocker hold(&m_frameLock);
    // The one-pixel-narrower size first makes the helper lay the page out again even when the
    // size did not change.
    const int fd = ConnectHelperChannel(HelperChannelName(m_channel));
    if (fd < 0) return;
    (void)WriteHelperMessage(
        fd, EncodeHelperMessage(
                Request("setPageSize:", {HelperDouble(static_cast<double>(width) - 1), HelperDouble(height)})));
    (void)WriteHelperMessage(fd,
                             EncodeHelperMessage(Request("setPageSize:", {HelperDouble(width), HelperDouble(height)})));
    close(fd);
}

void CMacBrowserProvider::OnMouseMove(int32_t x, int32_t y) {
    if (m_interactive) (void)Send(Request("SendMouseMove:", {HelperDouble(x), HelperDouble(y)}));
}
void CMacBrowserProvider::OnMouseDown(int32_t x, int32_t y, bool, bool, bool, bool) {
    if (m_interactive) (void)Send(Request("SendMouseDown:", {HelperDouble(x), HelperDouble(y)}));
}
void CMacBrowserProvider::OnMouseUp(int32_t x, int32_t y, bool, bool, bool, bool) {
    if (m_interactive) (void)Send(Request("SendMouseUp:", {HelperDouble(x), HelperDouble(y)}));
}
void CMacBrowserProvider::OnMouseWheel(int32_t a, int32_t b, int32_t c, int32_t d) {
    if (m_interactive)
        (void)Send(Request("SendMouseWheel:", {HelperDouble(a), HelperDouble(b), HelperDouble(c), HelperDouble(d)}));
}
void CMacBrowserProvider::OnKeyDown(uint32_t first, uint32_t second, bool, bool, bool) {
    if (!m_interactive) return;
    (void)Send(Request("SendKeyDown1:", {HelperInt(static_cast<int32_t>(second))}));
    if (first != 0) (void)Send(Request("SendKeyDown2:", {HelperInt(static_cast<int32_t>(first))}));
}
void CMacBrowserProvider::OnKeyUp(uint32_t /*first*/, uint32_t second, bool, bool, bool) {
    if (m_interactive) (void)Send(Request("SendKeyUp:", {HelperInt(static_cast<int32_t>(second))}));
}
void CMacBrowserProvider::OnFocus(bool focus) {
    if (m_interactive) (void)Send(Request("SendFocus:", {HelperBool(focus)}));
}
void CMacBrowserProvider::ExecuteJavascript(const std::string& script) {
    (void)Send(Request("executeJavascript:", {HelperText(script)}));
}
void CMacBrowserProvider::SendDialogCallback(bool success, const std::string& text) {
    (void)Send(Request(success ? "OnJsDialogCallbackSuccess:" : "OnJsDialogCallbackFailure:", {HelperText(text)}));
}

void CMacBrowserProvider::Terminate() {
    (void)Send(Request("terminateApp"));
    if (m_helper > 0) (void)kill(m_helper, SIGTERM);
}

void CMacBrowserProvider::OnBitmapData(const HelperArgument& data, const HelperArgument& size) {
    if (!data.present || !size.present) return;
    TMutexLocker hold(&m_frameLock);
    if (player() == nullptr) return;
    // Sizes outside int32 are no frame (the conversion itself would be undefined).
    const auto whole = [](double v) { return v > -2147483648.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : 0; };
    m_frameWidth = whole(size.numbers[0]);
    m_frameHeight = whole(size.numbers[1]);
    m_frame.reset();
    const int64_t pixels = static_cast<int64_t>(m_frameWidth) * m_frameHeight;
    if (m_frameWidth <= 0 || m_frameHeight <= 0 || pixels * 4 > INT32_MAX) return;
    const size_t bytes = static_cast<size_t>(pixels) * 4;
    if (data.bytes.size() < bytes) return;
    m_frame.reset(new (std::nothrow) uint8_t[bytes]);
    if (!m_frame) return;
    std::memcpy(m_frame.get(), data.bytes.data(), bytes);
    m_frameReady = true;
}

void CMacBrowserProvider::OnBrowserEventString(const HelperArgument& text) {
    if (!text.present) return;
    const std::string& event = text.bytes;
    if (StartsWith(event, kTracePrefix)) {
        PlayerTrace("BrowserHost: %s\n", event.c_str() + std::strlen(kTracePrefix));
        return;
    }
    if (StartsWith(event, kWindowOpenPrefix)) {
        const std::string address = event.substr(std::strlen(kWindowOpenPrefix));
        if (StartsWith(address, "http://") || StartsWith(address, "https://") || StartsWith(address, "mailto:"))
            (void)CommonPlayer::StartProgram({"xdg-open", address});
        return;
    }
    TMutexLocker hold(&m_eventLock);
    m_pendingEvents.push_back(event);
}

bool CMacBrowserProvider::GetCurrentFrame(const BrowserFrameDestination& destination) {
    TMutexLocker hold(&m_frameLock);
    if (player() == nullptr || !m_frame) return false;
    bool copied = false;
    if (destination.pixels != nullptr && destination.width >= m_frameWidth && destination.height >= m_frameHeight) {
        const size_t frameRow = static_cast<size_t>(m_frameWidth) * 4;
        const size_t row = std::min(static_cast<size_t>(std::max(destination.stride, 0)), frameRow);
        for (int32_t r = 0; r < m_frameHeight; ++r)
            std::memcpy(destination.pixels + static_cast<size_t>(r) * destination.stride,
                        m_frame.get() + static_cast<size_t>(r) * frameRow, row);
        copied = true;
    }
    m_frame.reset();
    return copied;
}

void CMacBrowserProvider::DispatchPendingEvents() {
    if (m_frameReady) {
        m_frameReady = false;
        if (owner() != nullptr) owner()->OnBrowserFrame();
    }
    std::vector<std::string> events;
    {
        TMutexLocker hold(&m_eventLock);
        events.swap(m_pendingEvents);
    }
    if (owner() == nullptr) return;
    for (const std::string& event : events) owner()->OnBrowserEvent(event);
}

void CMacBrowserProvider::Accept() {
    const int fd = accept4(m_served, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    m_connections.push_back(std::make_unique<Connection>(Connection{fd, {}}));
    m_loop->WatchReadable(fd, [this, fd] { Receive(fd); });
}

void CMacBrowserProvider::Receive(int fd) {
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [&](const std::unique_ptr<Connection>& c) { return c->fd == fd; });
    if (it == m_connections.end()) return;
    Connection& connection = **it;
    std::vector<uint8_t> block(kReadBlock);
    const ssize_t n = read(fd, block.data(), block.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        Drop(fd);
        return;
    }
    connection.reader.Append(block.data(), static_cast<size_t>(n));
    HelperMessage message;
    while (connection.reader.Next(&message)) {
        if (message.selector == "OnBitmapData:WithSize:")
            OnBitmapData(message.arguments[0], message.arguments[1]);
        else if (message.selector == "OnBrowserEventString:")
            OnBrowserEventString(message.arguments[0]);
    }
    if (connection.reader.Failed()) {
        PlayerTrace("BrowserHost: channel closed: %s\n", connection.reader.Error().c_str());
        Drop(fd);
    }
}

void CMacBrowserProvider::Drop(int fd) {
    m_loop->RemoveWatch(fd);
    close(fd);
    std::erase_if(m_connections, [&](const std::unique_ptr<Connection>& c) { return c->fd == fd; });
}

namespace {
// Main thread only, as the providers are.
BrowserProviderRegistry* gBrowserProviders = nullptr;
}  // namespace

BrowserProviderRegistry* GetBrowserProviderRegistry() { return gBrowserProviders; }
void SetBrowserProviderRegistry(BrowserProviderRegistry* registry) { gBrowserProviders = registry; }

BrowserProviderRegistry::BrowserProviderRegistry(MainRunLoop* loop, std::string addinFolder)
    : m_loop(loop), m_addinFolder(std::move(addinFolder)) {}
BrowserProviderRegistry::~BrowserProviderRegistry() {
    while (!m_providers.empty()) RemoveBrowserProvider(m_providers.back().get());
}

CBrowserProvider* BrowserProviderRegistry::AddBrowserProvider(CorePlayer* player, IBrowserProviderOwner* owner) {
    m_providers.push_back(std::make_unique<CMacBrowserProvider>(
        player, owner, m_loop, (fs::path(m_addinFolder) / kBrowserShellBundle).string()));
    return m_providers.back().get();
}

void BrowserProviderRegistry::RemoveBrowserProvider(CBrowserProvider* provider) {
    auto it = std::find_if(m_providers.begin(), m_providers.end(),
                           [&](const std::unique_ptr<CBrowserProvider>& p) { return p.get() == provider; });
    if (it == m_providers.end()) return;
    std::unique_ptr<CBrowserProvider> removed = std::move(*it);
    m_providers.erase(it);
    removed->Terminate();
}

void BrowserProviderRegistry::DispatchAllProviders() {
    std::vector<CBrowserProvider*> providers;
    for (const auto& p : m_providers) providers.push_back(p.get());
    for (CBrowserProvider* provider : providers) {
        const bool live = std::any_of(m_providers.begin(), m_providers.end(),
                                      [&](const std::unique_ptr<CBrowserProvider>& p) { return p.get() == provider; });
        if (live) provider->DispatchPendingEvents();
    }
}

bool ParseBundleInfo(const std::string& plistText, BundleInfo* out) {
    tinyxml2::XMLDocument document;
    if (document.Parse(plistText.data(), plistText.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* plist = document.FirstChildElement("plist");
    const tinyxml2::XMLElement* dict = plist != nullptr ? plist->FirstChildElement("dict") : nullptr;
    if (dict == nullptr) return false;
    *out = {};
    for (const tinyxml2::XMLElement* key = dict->FirstChildElement("key"); key != nullptr;
         key = key->NextSiblingElement("key")) {
        const tinyxml2::XMLElement* value = key->NextSiblingElement();
        if (value == nullptr || std::strcmp(value->Name(), "string") != 0 || key->GetText() == nullptr) continue;
        const char* text = value->GetText() != nullptr ? value->GetText() : "";
        if (std::strcmp(key->GetText(), "CFBundleExecutable") == 0) out->executable = text;
        if (std::strcmp(key->GetText(), "CFBundleVersion") == 0) out->version = text;
    }
    // The executable is a file of Contents/MacOS, never a path elsewhere.
    const std::string& name = out->executable;
    if (name == "." || name == ".." || name.find('/') != std::string::npos) out->executable.clear();
    return true;
}

namespace {

bool ReadBundleInfo(const std::string& bundlePath, BundleInfo* out) {
    const fs::path plist = fs::path(bundlePath) / "Contents" / "Info.plist";
    std::error_code missing;
    const uintmax_t size = fs::file_size(plist, missing);
    if (missing || size > kMaxPlistBytes) return false;
    std::ifstream in(plist, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseBundleInfo(text, out);
}

// An archive name that stays inside the destination: relative, no empty, "." or ".." step.
bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    // A trailing "/" marks a folder.
    const std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    size_t start = 0;
    for (;;) {
        const size_t end = body.find('/', start);
        const std::string step = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (step.empty() || step == "." || step == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace

std::string BundleExecutablePath(const std::string& bundlePath) {
    BundleInfo info;
    if (bundlePath.empty() || !ReadBundleInfo(bundlePath, &info) || info.executable.empty()) return {};
    return (fs::path(bundlePath) / "Contents" / "MacOS" / info.executable).string();
}

bool UnpackArchive(const std::string& archive, const std::string& destination, std::string* error) {
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr) {
        *error = "not a zip archive";
        return false;
    }
    std::error_code failed;
    if (!fs::create_directory(destination, failed) || failed) {
        unzClose(zip);
        *error = "cannot make " + destination;
        return false;
    }
    bool ok = true;
    std::vector<char> block(64 * 1024);
    for (int step = unzGoToFirstFile(zip); ok && step == UNZ_OK; step = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof name) {
            *error = "damaged entry";
            ok = false;
            break;
        }
        const std::string entry(name, info.size_filename);
        const uint32_t mode = static_cast<uint32_t>(info.external_fa >> 16);
        if (!IsSafeEntryName(entry)) {
            *error = "unsafe name " + entry;
            ok = false;
            break;
        }
        if (S_ISLNK(mode)) {
            *error = "link " + entry;
            ok = false;
            break;
        }
        const fs::path target = fs::path(destination) / entry;
        if (entry.back() == '/') {
            fs::create_directories(target, failed);
            if (failed) ok = false;
            continue;
        }
        fs::create_directories(target.parent_path(), failed);
        if (failed || unzOpenCurrentFile(zip) != UNZ_OK) {
            *error = "cannot unpack " + entry;
            ok = false;
            break;
        }
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        int n = 0;
        while (out && (n = unzReadCurrentFile(zip, block.data(), static_cast<unsigned>(block.size()))) > 0)
            out.write(block.data(), n);
        // The close checks the entry's CRC.
        if (unzCloseCurrentFile(zip) != UNZ_OK || n < 0 || !out) {
            *error = "damaged entry " + entry;
            ok = false;
            break;
        }
        out.close();
        if ((mode & S_IXUSR) != 0) fs::permissions(target, fs::perms::owner_exec, fs::perm_options::add, failed);
    }
    unzClose(zip);
    if (!ok) fs::remove_all(destination, failed);
    return ok;
}

bool InstallBrowserShellArchive(const std::string& addinFolder, const std::string& certificatePath) {
    const fs::path bundle = fs::path(addinFolder) / kBrowserShellBundle;
    const fs::path archive = fs::path(addinFolder) / kBrowserShellArchive;
    std::error_code failed;
    if (addinFolder.empty() || !fs::exists(archive, failed)) return false;
    // Unpacked beside the folder's digest, moved into place only when its files pass.
    const fs::path staging = fs::path(addinFolder) / (std::string(".unpack-") + std::to_string(getpid()));
    fs::remove_all(staging, failed);
    std::string error;
    if (!UnpackArchive(archive.string(), staging.string(), &error)) {
        PlayerTrace("BrowserHost: %s not unpacked: %s\n", kBrowserShellArchive, error.c_str());
        return false;
    }
    bool passes = fs::is_directory(staging / kBrowserShellBundle, failed) &&
                  VerifyBrowserShellDigest(bundle.string(), certificatePath, staging.string());
    if (passes) {
        fs::remove_all(bundle, failed);
        fs::rename(staging / kBrowserShellBundle, bundle, failed);
        passes = !failed;
    }
    fs::remove_all(staging, failed);
    return passes;
}

bool PrepareBrowserShellApp(const std::string& addinFolder, const std::string& certificatePath) {
    if (addinFolder.empty()) return false;
    const fs::path bundle = fs::path(addinFolder) / kBrowserShellBundle;
    std::error_code missing;
    if (!fs::exists(bundle, missing) && !InstallBrowserShellArchive(addinFolder, certificatePath)) return false;
    return VerifyBrowserShellDigest(bundle.string(), certificatePath);
}

bool GetBrowserShellAppVersion(const std::string& addinFolder, const std::string& certificatePath,
                               std::string* version) {
    if (!PrepareBrowserShellApp(addinFolder, certificatePath)) return false;
    BundleInfo info;
    if (!ReadBundleInfo((fs::path(addinFolder) / kBrowserShellBundle).string(), &info) || info.version.empty())
        return false;
    *version = info.version;
    return true;
}
