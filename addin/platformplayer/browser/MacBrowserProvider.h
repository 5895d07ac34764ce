#pragma once
// The add-in's side of the browser-engine helper: the helper bundle in the add-in folder (unpacked
// from its archive, checked against its signed digest), one helper process per provider with the
// channel number as its only argument, frames and event texts taken in on the main run loop and
// handed to the provider's owner from the player's idle pass.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/PlayerIdleClients.h"
#include "core/TMutex.h"
#include "platformplayer/browser/BrowserHelperChannel.h"

class CorePlayer;
class MainRunLoop;

// What a provider hands its owner (the script object), outside its locks.
class IBrowserProviderOwner {
public:
    virtual ~IBrowserProviderOwner() = default;
    // A new frame arrived since the last call ("browserFrame").
    virtual void OnBrowserFrame() = 0;
    // One event text of the page ("browserEvent"), in arrival order.
    virtual void OnBrowserEvent(const std::string& text) = 0;
};

// 32-bit pixels in the bitmap's own layout, `stride` bytes a row.
struct BrowserFrameDestination {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

class CBrowserProvider {
public:
    CBrowserProvider(CorePlayer* player, IBrowserProviderOwner* owner) : m_player(player), m_owner(owner) {}
    virtual ~CBrowserProvider() = default;
    CBrowserProvider(const CBrowserProvider&) = delete;
    CBrowserProvider& operator=(const CBrowserProvider&) = delete;

    virtual bool GetAddress(std::string* value) = 0;
    virtual bool NavigateTo(const std::string& address) = 0;
    virtual bool CanGoBack() = 0;
    virtual bool GoBack() = 0;
    virtual bool CanGoForward() = 0;
    virtual bool GoForward() = 0;
    virtual bool IsInteractive() = 0;
    virtual void SetInteractive(bool interactive) = 0;
    virtual void SetPageSize(uint32_t width, uint32_t height) = 0;
    virtual void OnMouseMove(int32_t x, int32_t y) = 0;
    virtual void OnMouseDown(int32_t x, int32_t y, bool, bool, bool, bool) = 0;
    virtual void OnMouseUp(int32_t x, int32_t y, bool, bool, bool, bool) = 0;
    virtual void OnMouseWheel(int32_t, int32_t, int32_t, int32_t) = 0;
    virtual void OnKeyDown(uint32_t first, uint32_t second, bool, bool, bool) = 0;
    virtual void OnKeyUp(uint32_t first, uint32_t second, bool, bool, bool) = 0;
    virtual void OnFocus(bool focus) = 0;
    virtual void ExecuteJavascript(const std::string& script) = 0;
    virtual void SendDialogCallback(bool success, const std::string& text) = 0;
    // Copies the last frame into the destination once (then it is gone); true when it was copied,
    // and the destination's whole rectangle is to be invalidated. A destination smaller than the
    // frame drops it.
    virtual bool GetCurrentFrame(const BrowserFrameDestination& destination) = 0;
    virtual void DispatchPendingEvents() = 0;
    virtual void Terminate() = 0;

    CorePlayer* player() const { return m_player; }
    IBrowserProviderOwner* owner() const { return m_owner; }

private:
    CorePlayer* m_player;
    IBrowserProviderOwner* m_owner;
};

class CMacBrowserProvider : public CBrowserProvider {
public:
    // Serves "VelnorAddinConnection<n>" on the loop and starts the helper of the bundle with "n".
    // Neither failing fails the provider: its requests then find no peer.
    CMacBrowserProvider(CorePlayer* player, IBrowserProviderOwner* owner, MainRunLoop* loop,
                        const std::string& bundlePath);
    ~CMacBrowserProvider() override;

    bool GetAddress(std::string* value) override;
    bool NavigateTo(const std::string& address) override;
    bool CanGoBack() override;
    bool GoBack() override;
    bool CanGoForward() override;
    bool GoForward() override;
    bool IsInteractive() override { return m_interactive; }
    void SetInteractive(bool interactive) override { m_interactive = interactive; }
    void SetPageSize(uint32_t width, uint32_t height) override;
    void OnMouseMove(int32_t x, int32_t y) override;
    void OnMouseDown(int32_t x, int32_t y, bool, bool, bool, bool) override;
    void OnMouseUp(int32_t x, int32_t y, bool, bool, bool, bool) override;
    void OnMouseWheel(int32_t a, int32_t b, int32_t c, int32_t d) override;
    void OnKeyDown(uint32_t first, uint32_t second, bool, bool, bool) override;
    void OnKeyUp(uint32_t first, uint32_t second, bool, bool, bool) override;
    void OnFocus(bool focus) override;
    void ExecuteJavascript(const std::string& script) override;
    void SendDialogCallback(bool success, const std::string& text) override;
    bool GetCurrentFrame(const BrowserFrameDestination& destination) override;
    void DispatchPendingEvents() override;
    void Terminate() override;

    int32_t channel() const { return m_channel; }
    pid_t helperProcess() const { return m_helper; }
    // The helper's messages, as the served channel delivers them (main thread).
    void OnBitmapData(const HelperArgument& data, const HelperArgument& size);
    void OnBrowserEventString(const HelperArgument& text);

    static std::string ServedChannelName(int32_t channel);
    static std::string HelperChannelName(int32_t channel);

private:
    struct Connection {
        int fd;
        HelperMessageReader reader;
    };
    // A request to the helper, looked up by name each time; false when there is no peer.
    bool Send(HelperMessage message);
    // A request with a BOOL answer; false without a peer or answer.
    bool Ask(const std::string& selector);
    void Accept();
    void Receive(int fd);
    void Drop(int fd);

    TMutex m_frameLock;
    std::unique_ptr<uint8_t[]> m_frame;
    int32_t m_frameHeight = 0;
    int32_t m_frameWidth = 0;
    bool m_interactive = false;
    bool m_frameReady = false;
    TMutex m_eventLock;
    std::vector<std::string> m_pendingEvents;
    pid_t m_helper = -1;
    MainRunLoop* m_loop;
    int m_served = -1;
    std::vector<std::unique_ptr<Connection>> m_connections;
    int32_t m_channel;
};

// The live providers of the process; the player's idle pass dispatches their events.
class BrowserProviderRegistry : public PlayerIdleClient {
public:
    BrowserProviderRegistry(MainRunLoop* loop, std::string addinFolder);
    ~BrowserProviderRegistry() override;

    // A provider for the owner's player, on the registry (the helper of the add-in folder).
    CBrowserProvider* AddBrowserProvider(CorePlayer* player, IBrowserProviderOwner* owner);
    // Terminates, unlinks and destroys the provider.
    void RemoveBrowserProvider(CBrowserProvider* provider);
    // DispatchPendingEvents on every provider in list order (one that an owner removes meanwhile
    // is skipped).
    void DispatchAllProviders();
    bool Service() override {
        DispatchAllProviders();
        return false;
    }
    size_t size() const { return m_providers.size(); }
    MainRunLoop* loop() const { return m_loop; }
    const std::string& addinFolder() const { return m_addinFolder; }
    // The pinned certificate the helper's digests are checked against (none built in: without
    // one, nothing passes).
    std::string certificatePath;

private:
    MainRunLoop* m_loop;
    std::string m_addinFolder;
    std::vector<std::unique_ptr<CBrowserProvider>> m_providers;
};

// The process's registry while a player runs (the program sets it); null otherwise.
BrowserProviderRegistry* GetBrowserProviderRegistry();
void SetBrowserProviderRegistry(BrowserProviderRegistry* registry);

constexpr const char* kBrowserShellBundle = "reduvurazedurad.app";
constexpr const char* kBrowserShellArchive = "reduvurazedurad.zip";

// The helper of the add-in folder is there (unpacked from its archive when only that is) and its
// files pass the signed digest "cefdigest.s" of the folder. The archive is unpacked into a fresh
// folder and moved into place only when its files pass.
bool PrepareBrowserShellApp(const std::string& addinFolder, const std::string& certificatePath);
// Unpacks the folder's archive into a fresh folder and, when its files pass the digest, puts its
// bundle in place of the folder's; false (the folder's bundle untouched) otherwise.
bool InstallBrowserShellArchive(const std::string& addinFolder, const std::string& certificatePath);
// CFBundleVersion of the prepared helper; false when it is not prepared or has none.
bool GetBrowserShellAppVersion(const std::string& addinFolder, const std::string& certificatePath,
                               std::string* version);

struct BundleInfo {
    std::string executable;  // CFBundleExecutable: a plain file name
    std::string version;     // CFBundleVersion
};
// The bundle's Contents/Info.plist (its top dictionary's string values); false when unreadable.
bool ParseBundleInfo(const std::string& plistText, BundleInfo* out);
// The bundle's executable path (Contents/MacOS/<CFBundleExecutable>); empty when it has none.
std::string BundleExecutablePath(const std::string& bundlePath);

// Unpacks the zip into `destination` (made, it must not exist): plain files and folders only;
// an absolute name, a ".." step, a link or a damaged entry refuses the whole archive.
bool UnpackArchive(const std::string& archive, const std::string& destination, std::string* error);
