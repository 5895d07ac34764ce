// ProductManager: the update's system test and version rule as tables, and the class through
// script, without a peer, with one that records its calls, and with the product launcher's peer
// over a scripted platform, whose downloads the settings' download dialog drives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/privacyui/SettingsPanels.h"
#include "core/privacyui/testing/ScriptedPanelHost.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/tempdirectory.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/SystemAlloc.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/SharedObjectGlue.h"
#include "zvmglue/system/ProductLauncherPeer.h"
#include "zvmglue/system/ProductManagerGlue.h"

namespace {

TEST(ProductManager, UpdateNeedsASupportedSystemAndAVersionAboveTheRunningOne) {
    struct System {
        const char* os;
        bool passes;
    };
    const System systems[] = {
        {"Mac OS 10.6.8", true}, {"Mac OS 10.3.9", false}, {"Mac OS 10.15.7", false},
        {"Mac OS 11.2.3", true}, {"Mac OS 10.4", true},    {"", false},
        {"Mac OS 9", false},     {"Linux 6.1.0", false},
    };
    for (const System& s : systems) EXPECT_EQ(SelectUpgradeInstaller(s.os), s.passes) << s.os;

    struct Version {
        const char* text;
        int32_t fields[4];
        bool newer;
    };
    // Fields compare in order: a high later field does not outweigh a lower earlier one.
    const Version versions[] = {
        {"11,2,202,235", {11, 2, 202, 235}, false}, {"11.2.202.235", {11, 0, 0, 0}, false},
        {"2020,10,3,64", {2020, 10, 3, 64}, false}, {"2020,10,3,65", {2020, 10, 3, 65}, true},
        {"2020,11", {2020, 11, 0, 0}, true},        {"2021,0,0,0,9", {2021, 0, 0, 0}, true},
        {"2020,9,99,99", {2020, 9, 99, 99}, false}, {"", {0, 0, 0, 0}, false},
    };
    for (const Version& v : versions) {
        int32_t fields[4];
        ReadDescriptorVersion(v.text, fields);
        EXPECT_EQ(std::vector<int32_t>(fields, fields + 4), std::vector<int32_t>(v.fields, v.fields + 4)) << v.text;
        EXPECT_EQ(IsNewerRuntime(fields), v.newer) << v.text;
    }
}

const char* const kWithoutPeer =
    "import velnor.utils.ProductManager;\n"
    "var pm: ProductManager = new ProductManager();\n"
    "trace(ProductManager.isAllowed, pm.running, pm.installed, pm.launch('x'), pm.installedVersion);\n"
    "trace(pm.download('u', 'app', ['a', 'b']), pm.download(null, null, ['a.b']));\n"
    "try { pm.download('u', 'app', ['a.b']); } catch (e: ArgumentError) { trace('segment', e.errorID); }\n"
    "try { pm.download('u', 'a p'); } catch (e: ArgumentError) { trace('path', e.errorID); }\n"
    "try { pm.doSelfUpgrade('Mac OS 10.3.9'); } catch (e: Error) { trace('system', e.errorID); }\n"
    "try { pm.doSelfUpgrade(null); } catch (e: Error) { trace('null', e.errorID); }\n"
    "trace(pm.doSelfUpgrade('Mac OS 10.6.8'));\n";

TEST(ProductManager, WithoutAPeerNothingIsLaunchedOrDownloaded) {
    // Allowed outside a sandbox: where this test may open a named semaphore.
    sem_t* probe = sem_open("/SandboxingDetectionTest", O_CREAT, 0666, 1);
    const bool allowed = probe != SEM_FAILED;
    if (allowed) sem_close(probe);
    ScriptRun run = RunScripts({kWithoutPeer});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{std::string(allowed ? "true" : "false") + " false false false undefined",
                                        "false false", "segment 0", "path 0", "system 2201", "null 2201", "false"}));
}

struct PeerCall {
    int32_t operation;
    std::vector<std::string> args;
};
std::vector<PeerCall> g_calls;
std::vector<ProductManagerObject*> g_owners;

class RecordingPeer final : public ProductPeer {
public:
    explicit RecordingPeer(ProductManagerObject* owner) : m_owner(owner) {}
    Atom Call(int32_t operation, int32_t argc, const Atom* argv) override {
        PeerCall call{operation, {}};
        for (int32_t i = 0; i < argc; ++i) {
            if (argv[i] == m_owner->toAtom()) {
                call.args.push_back("self");
            } else {
                String* text = m_owner->core()->string(argv[i]);
                call.args.push_back(StringUtf8Buffer(text).c_str());
            }
        }
        g_calls.push_back(call);
        return operation == ProductManagerObject::kDownload ? kTrueAtom : kFalseAtom;
    }

private:
    ProductManagerObject* m_owner;
};

ProductPeer* MakePeer(ProductManagerObject* owner) {
    g_owners.push_back(owner);
    return new RecordingPeer(owner);
}

uint8_t* Body(const char* text) {
    size_t length = std::strlen(text);
    auto* data = static_cast<uint8_t*>(zvm::systemAlloc(length + 1));
    std::memcpy(data, text, length + 1);
    return data;
}

void Deliver(ProductManagerObject* pm, const char* text) {
    pm->OnUpgradeDescriptor(true, Body(text), static_cast<int32_t>(std::strlen(text)));
}

TEST(ProductManager, PeerOperationsAndTheUpdateDescriptor) {
    g_calls.clear();
    g_owners.clear();
    ProductManagerObject::SetPeerFactory(&MakePeer);
    ScriptRun run = RunScripts(
        {
            "import velnor.utils.ProductManager;\n"
            "import zorvel.events.ErrorEvent;\n"
            "var pm: ProductManager = new ProductManager('tool');\n"
            "var shared: ProductManager = new ProductManager(null, true);\n"
            "pm.addEventListener('error', function(e: ErrorEvent): void { trace(e.type, e.errorID); });\n"
            "trace(pm.download('u', 'app', ['a', 'b']), pm.download('v'), pm.installed, shared.installed);\n"
            "trace(shared.launch(), pm.installedVersion, shared.installedVersion);\n"
            "trace(pm.doSelfUpgrade('Mac OS 11.2.3'));\n",
        },
        [](PlayerZvmCore*) {
            ASSERT_EQ(g_owners.size(), 2u);
            ProductManagerObject* pm = g_owners[0];
            g_calls.clear();
            Deliver(pm, "<?xml version=\"1.0\"?>\n <update version=\"2020,10,3,65\"/>");
            Deliver(pm, "<update v=\"11,2,202,235\"/>");
            Deliver(pm, "<other a=\"9999\"/>");
            Deliver(pm, "<update/>");
            Deliver(pm, "<update a=\"9999\"");
            pm->OnUpgradeDescriptor(false, nullptr, 0);
        });
    ProductManagerObject::SetPeerFactory(nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"true true false false", "false false false", "false", "error 2203",
                                                   "error 2203", "error 2203", "error 2203", "error 2203"}));
    // Only the newer descriptor asks for the installer, with a null URL.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].operation, ProductManagerObject::kDownload);
    EXPECT_EQ(g_calls[0].args, (std::vector<std::string>{"self", "tool", "null",
                                                         "zorvelplayer/update/current/install/inline/"
                                                         "install_all_mac_pl_sgn"}));
}

// The platform's products: "tool" runs and is installed in the add-in's folder, its version
// "1.2"; every call is recorded.
class ScriptedProducts final : public ProductLaunchPlatform {
public:
    bool IsRunning(const std::string& name) override {
        calls.push_back("running " + name);
        return name == "tool";
    }
    bool IsInstalled(const std::string& name, bool shared) override {
        calls.push_back("installed " + name + (shared ? " shared" : ""));
        return name == "tool" && !shared;
    }
    bool Launch(const std::string& name, const std::string& arguments, bool shared) override {
        calls.push_back("launch " + name + (shared ? " shared" : "") + " [" + arguments + "]");
        return true;
    }
    std::string InstalledVersion(const std::string& name, bool shared) override {
        calls.push_back("version " + name + (shared ? " shared" : ""));
        return shared ? "" : "1.2";
    }
    std::vector<std::string> calls;
};

// The process's globals, whose administrator settings allow product downloads.
class DownloadGlobals final : public CoreGlobals {
public:
    DownloadGlobals() { SetInstance(this); }
    ~DownloadGlobals() override { SetInstance(nullptr); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

// The launcher's peer checks names before the platform hears them, refuses the maker's own
// reader, builds the launch line from the calling content; the first download request is the
// player's download (its dialog queued), a second one is refused while it runs.
TEST(ProductManager, TheLaunchersPeerChecksNamesAndBuildsTheLaunchLine) {
    DownloadGlobals globals;
    quenth::testpeers::TempDirectory folder{"productlaunch"};
    OSXFileSystem::SetRootForTesting(folder.Path().string());
    ScriptedProducts products;
    ProductLauncherPeer::SetPlatform(&products);
    ProductManagerObject::SetPeerFactory(&ProductLauncherPeer::Make);
    ScriptRun run = RunScripts({
        "import velnor.utils.ProductManager;\n"
        "var tool: ProductManager = new ProductManager('tool');\n"
        "var shared: ProductManager = new ProductManager('tool', true);\n"
        "trace(tool.running, tool.installed, shared.installed, tool.installedVersion, shared.installedVersion);\n"
        "trace(tool.launch('-open \"a b\"'), tool.launch(), tool.launch('null'), shared.launch('x'));\n"
        "trace(new ProductManager('bad-name').running, new ProductManager('QuenthReader').launch('x'));\n"
        "trace(new ProductManager('x'.concat('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')).installed);\n"
        "trace(tool.download('u', 'a'), tool.download('u', 'a', ['b']));\n",
    });
    ProductManagerObject::SetPeerFactory(nullptr);
    ProductLauncherPeer::SetPlatform(nullptr);
    OSXFileSystem::SetRootForTesting("");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"true true false 1.2 undefined", "true true true true",
                                                   "false false", "false", "true false"}));
    ASSERT_EQ(products.calls.size(), 9u);
    EXPECT_EQ(products.calls[0], "running tool");
    EXPECT_EQ(products.calls[3], "version tool");
    EXPECT_EQ(products.calls[4], "version tool shared");
    const std::string& launch = products.calls[5];
    EXPECT_EQ(launch.rfind("launch tool [-playerVersion=2020,10,3,64 -sandboxType=", 0), 0u) << launch;
    EXPECT_NE(launch.find(" -fromUserEvent=false -- -open \"a b\"]"), std::string::npos) << launch;
    // No argument, or the text "null": the product starts without any.
    EXPECT_EQ(products.calls[6], "launch tool []");
    EXPECT_EQ(products.calls[7], "launch tool []");
    EXPECT_EQ(products.calls[8].rfind("launch tool shared [-playerVersion=", 0), 0u) << products.calls[8];
}

// A download request asks for the settings' download dialog, which the product launcher fills;
// the dialog's answer ends the download with its status to the object's "onStatus", and the
// player takes a new request after that. A dialog that cannot be shown fails the download.
TEST(ProductManager, TheDownloadDialogDrivesThePlayersOneDownload) {
    struct Case {
        const char* what;
        bool room;
        int32_t answer;  // the dialog's end
        const char* status;
    };
    const Case cases[] = {
        {"cancelled", true, ProductDownloader::kEndCancelled, "Download.Cancelled 0"},
        {"failed", true, 7, "Download.Failed 0"},
        {"complete", true, ProductDownloader::kEndComplete, "Download.Complete 0"},
        {"no room for the dialog", false, 0, "Download.Failed 4"},
    };
    DownloadGlobals globals;
    quenth::testpeers::TempDirectory folder{"productdownload"};
    OSXFileSystem::SetRootForTesting(folder.Path().string());
    ScriptedProducts products;
    ProductLauncherPeer::SetPlatform(&products);
    ProductManagerObject::SetPeerFactory(&ProductLauncherPeer::Make);
    SecurityContext context;
    context.url = "http://www.example.com/movies/m.dwz";
    context.sandboxType = SecurityContext::kRemote;
    for (const Case& c : cases) {
        std::unique_ptr<ScriptedPanelHost> panels;
        ScriptRunOptions options;
        options.collectBetween = false;
        options.before = [&](PlayerZvmCore* core) {
            core->SetContentSecurityContext(&context);
            SharedObjectBinding* binding = SharedObjectBinding::For(core);
            ASSERT_NE(binding, nullptr);
            panels = std::make_unique<ScriptedPanelHost>(binding->settings());
            if (c.room) {
                panels->stage.right = 550;
                panels->stage.bottom = 400;
            }
            binding->SetPanelHost(panels.get());
            panels->SetPanels(binding->panels());
            ScriptedPanelHost::Decision decision;
            decision.answer = PanelAnswer::Number(c.answer);
            panels->Decide(SettingsPanels::kDownload, decision);
        };
        // The player's idle steps between the programs show the dialog, then take it away.
        options.beforeEach = [](PlayerZvmCore* core, size_t index) {
            if (index != 1) return;
            SharedObjectBinding::Idle(core);
            SharedObjectBinding::Idle(core);
        };
        ScriptRun run = RunPrograms({"import velnor.utils.ProductManager;\n"
                                     "dynamic class Tool extends ProductManager {\n"
                                     "  public function Tool() { super('tool'); }\n"
                                     "}\n"
                                     "var tool: Tool = new Tool();\n"
                                     "tool.onStatus = function(info: Object): void { trace(info.code, info.level); };\n"
                                     "trace(tool.download('param', 'files'), tool.download('param', 'files'));\n",
                                     "import velnor.utils.ProductManager;\n"
                                     "trace(new ProductManager('tool').download(null, 'files'));\n"},
                                    options);
        ASSERT_TRUE(run.booted) << c.what;
        EXPECT_EQ(run.uncaught, 0) << c.what;
        EXPECT_EQ(run.lines, (std::vector<std::string>{"true false", c.status, "true"})) << c.what;
        if (!c.room) {
            EXPECT_TRUE(panels->shown.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(panels->shown.size(), 1u) << c.what;
        const PanelInput& shown = panels->shown[0];
        EXPECT_EQ(shown.mode, SettingsPanels::kDownload);
        EXPECT_EQ(shown.domain, "www.example.com");
        EXPECT_EQ(shown.product.name, "tool");
        EXPECT_EQ(shown.product.param, "param");
        EXPECT_FALSE(shown.product.useCgi);
        EXPECT_EQ(shown.product.mode, ProductDownloader::kDialogMode);
        EXPECT_EQ(shown.product.domain, ProductDownloader::kWebHost);
        EXPECT_EQ(shown.product.url, std::string("https://") + ProductDownloader::kFileHost + "/get/description.xml");
    }
    ProductManagerObject::SetPeerFactory(nullptr);
    ProductLauncherPeer::SetPlatform(nullptr);
    OSXFileSystem::SetRootForTesting("");
}

}  // namespace
