// Security contexts and their table: URL classes, domain lookup, the access rules between
// contexts, grants, and the scopes that make a context current.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityCalls.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/Security/SecurityDomain.h"
#include "core/Security/SecurityUrl.h"

namespace {

constexpr int32_t kRemote = SecurityContext::kRemote;
constexpr int32_t kWithFile = SecurityContext::kLocalWithFile;
constexpr int32_t kWithNetwork = SecurityContext::kLocalWithNetwork;
constexpr int32_t kTrusted = SecurityContext::kLocalTrusted;
constexpr int32_t kDefault = SecurityContextTable::kNetworkDefault;
constexpr int32_t kUseNetwork = SecurityContextTable::kNetworkUse;

SecurityContext* Movie(SecurityContextTable& table, const std::string& url, int32_t version, int32_t network = kDefault,
                       bool vm = false) {
    SecurityContext* context = table.CreateContext(url, version, vm, network, nullptr);
    EXPECT_NE(context, nullptr) << url;
    return context;
}

}  // namespace

TEST(SecurityUrlTest, SecureTextDomainTextAndFilePaths) {
    struct SecureCase {
        const char* url;
        bool secure;
    };
    const SecureCase secure[] = {
        {"https://a.example/m.dwz", true},
        {"  HTTPS://a.example/", true},
        {"http://a.example/", false},
        {"pcast:https://a.example/", true},
        {"feed: jar:https://a.example/", true},
        {"blob:https%3a//a.example/x", true},
        {"pcast:blob:https%3A//a.example/x", true},
        {"https%3a//a.example/x", false},
        {"blob:http://a.example/x", false},
        {"", false},
        {"blob:", false},
    };
    for (const SecureCase& c : secure) EXPECT_EQ(IsSecureUrlForDomains(c.url), c.secure) << c.url;
    EXPECT_FALSE(IsSecureUrlForDomains(nullptr));

    struct DomainCase {
        const char* url;
        const char* exact;
        const char* super;
    };
    const DomainCase domains[] = {
        {"http://www.a.example/m.dwz", "www.a.example", "a.example"},
        {"http://x.www.a.example/", "x.www.a.example", "www.a.example"},
        {"http://a.example/", "a.example", "a.example"},
        {"http://www.a.example./", "www.a.example.", "a.example."},
        {"http://a.example../", "a.example..", "a.example.."},
        {"HTTP://WWW.A.Example:8080/", "www.a.example", "a.example"},
        {"http://10.1.2.3/", "10.1.2.3", "10.1.2.3"},
        {"http://[0:0::1]/", "::1", "::1"},
        {"file:///tmp/m.dwz", "", ""},
        {"not a url", "", ""},
    };
    for (const DomainCase& c : domains) {
        EXPECT_EQ(UrlDomainText(c.url, true), c.exact) << c.url;
        EXPECT_EQ(UrlDomainText(c.url, false), c.super) << c.url;
    }
    EXPECT_TRUE(UrlMatchesDomainUrl("HTTP://WWW.a.example/x", "http://www.a.example/m.dwz", true));
    EXPECT_TRUE(UrlMatchesDomainUrl(" ftp://b.a.example/", "http://c.a.example/", false));
    EXPECT_FALSE(UrlMatchesDomainUrl("http://b.a.example/", "http://c.a.example/", true));
    EXPECT_FALSE(UrlMatchesDomainUrl("mailto:x@a.example", "http://a.example/", true));
    EXPECT_TRUE(UrlMatchesDomainUrl("xyz://a.example/", "http://a.example/", true));

    EXPECT_EQ(FileUrlPath("file:///tmp/a%20b/m.dwz?x=1"), "/tmp/a b/m.dwz");
    EXPECT_EQ(FileUrlPath("file:///tmp/%00x"), "");
    EXPECT_EQ(FileUrlPath("file:///tmp/%4"), "");
    EXPECT_EQ(FileUrlPath("http://a/b"), "");
}

TEST(SecurityContextTableTest, SandboxChoiceByUrlVersionNetworkAndTrust) {
    struct Case {
        const char* url;
        int32_t version;
        int32_t network;
        int32_t sandbox;
    };
    const Case cases[] = {
        {"http://a.example/m.dwz", 9, kDefault, kRemote},
        {"https://a.example/m.dwz", 6, kDefault, kRemote},
        {"rtmp://a.example/app", 9, kDefault, kRemote},
        {"relative/m.dwz", 9, kDefault, kRemote},
        {"file:///movies/m8.dwz", 8, kDefault, kWithFile},
        {"file:///movies/net.dwz", 9, kUseNetwork, kWithNetwork},
        {"file:///movies/old.dwz", 7, kDefault, kWithFile},
        {"file:///trusted/m.dwz", 9, kDefault, kTrusted},
        {"file:///trusted/sub/m.dwz", 9, kUseNetwork, kTrusted},
        {"file:///trustedness/m.dwz", 9, kDefault, kWithFile},
        {"file:///mine/m.dwz", 9, kDefault, kTrusted},
    };
    SecurityContextTable table;
    table.host().isTrustedPath = [](const std::string& path) {
        return path == "/trusted" || path.rfind("/trusted/", 0) == 0;
    };
    table.host().isUserTrustedPath = [](const std::string& path) { return path.rfind("/mine/", 0) == 0; };
    for (const Case& c : cases) {
        SecurityContext* context = Movie(table, c.url, c.version, c.network);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->GetSandboxType(), c.sandbox) << c.url;
        EXPECT_STREQ(context->GetSandboxTypeName(), SecurityContext::GetSandboxTypeName(c.sandbox));
    }
    // The first choice locked the trust flag: it can no longer change.
    const uint8_t* flag = table.TrustFlag();
    EXPECT_EQ(flag[1], 1);
    EXPECT_EQ(flag[2], 1);
    LocalTrustFlag::Set(table.TrustFlag(), false);
    EXPECT_TRUE(LocalTrustFlag::Get(table.TrustFlag()));

    // Old local content takes the user's standing decision; a player not enforcing local
    // security trusts every local movie.
    SecurityContextTable decided;
    decided.host().crossDomainDecision = [] { return 3; };
    EXPECT_EQ(Movie(decided, "file:///movies/old.dwz", 6)->GetSandboxType(), kTrusted);
    EXPECT_EQ(Movie(decided, "file:///movies/new.dwz", 8)->GetSandboxType(), kWithFile);
    SecurityContextTable open;
    LocalTrustFlag::Set(open.TrustFlag(), false);
    EXPECT_EQ(Movie(open, "file:///movies/m.dwz", 10)->GetSandboxType(), kTrusted);
    EXPECT_EQ(SecurityContext::GetSandboxTypeName(4), nullptr);
}

// The shell's choice, made before the first player starts, stands; without one the first player
// holds local content to its sandbox.
TEST(LocalTrustFlagTest, TheFirstPlayerEnforcesLocalSecurityUnlessTheShellChoseFirst) {
    struct Globals : CoreGlobals {
        void StartPlatform() override {}
        void StopPlatform() override {}
        std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
    };
    struct Case {
        const char* name;
        bool shellChose;
        bool shellEnforces;
        int32_t sandbox;
    };
    const Case cases[] = {
        {"no choice", false, false, kWithFile},
        {"bundle with its own movie", true, false, kTrusted},
        {"any other bundle", true, true, kWithFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Globals globals;
        globals.InitGC();
        if (c.shellChose) {
            LocalTrustFlag::Set(globals.GetTrustFlag(), c.shellEnforces);
            LocalTrustFlag::Lock(globals.GetTrustFlag());
        }
        globals.AddPlayer();
        {
            SecurityContextTable table(&globals.settings(), globals.GetTrustFlag());
            EXPECT_EQ(Movie(table, "file:///movies/m.dwz", 10)->GetSandboxType(), c.sandbox);
        }
        globals.RemovePlayer();
        globals.Shutdown();
    }
}

TEST(SecurityContextTableTest, LookupsFindContextsAndDomainsByUrl) {
    SecurityContextTable table;
    // The settings site's URLs all name the built-in context.
    SecurityContext* builtIn = table.GetBuiltInContext();
    EXPECT_TRUE(builtIn->IsSystemDomain());
    EXPECT_EQ(table.GetContextForUrl(table.SettingsPrefix() + "anything/else"), builtIn);
    EXPECT_EQ(table.CreateContext(table.SettingsPrefix() + "x.dwz", 9, false, kDefault, nullptr), builtIn);
    EXPECT_EQ(table.FindOrCreateContext(table.SettingsPrefix(), 0), builtIn);

    SecurityContext* m = Movie(table, "http://a.example/m.dwz", 9);
    EXPECT_EQ(table.GetContextForUrl("http://a.example/m.dwz"), m);
    SecurityContext* query = table.GetContextForUrl("http://a.example/m.dwz?x=1");
    EXPECT_NE(query, m);
    EXPECT_EQ(query->exactDomain, m->exactDomain);

    // http and https of one host are two exact domains; wrapped https finds the https one.
    SecurityContext* secure = Movie(table, "https://a.example/s.dwz", 9);
    EXPECT_NE(secure->exactDomain, m->exactDomain);
    EXPECT_EQ(table.FindOrCreateDomain("pcast:https://a.example/p", kRemote, true, nullptr), secure->exactDomain);
    EXPECT_EQ(table.FindOrCreateDomain("https://a.example/other", kRemote, true, nullptr), secure->exactDomain);
    EXPECT_EQ(table.FindOrCreateDomain("http://A.EXAMPLE/other", kRemote, true, nullptr), m->exactDomain);

    // Placeholders for content that is not a movie.
    SecurityContext* image = table.FindOrCreateContext("http://b.example/i.png", 0);
    EXPECT_TRUE(image->isPlaceholder);
    EXPECT_EQ(image->movieVersion, SecurityContextTable::kLookupVersion);
    EXPECT_EQ(table.FindOrCreateContext("http://b.example/i.png", 9), image);

    // The other script generation of an existing URL has no context.
    EXPECT_EQ(table.CreateContext("http://a.example/m.dwz", 9, true, kDefault, nullptr), nullptr);

    // Versions only grow.
    SecurityContext* grows = Movie(table, "http://c.example/g.dwz", 8);
    EXPECT_EQ(table.CreateContext("http://c.example/g.dwz", 7, false, kDefault, nullptr), grows);
    EXPECT_EQ(grows->movieVersion, 8);

    // Policy files name remote exact domains of http, https and ftp only.
    EXPECT_EQ(table.GetDomainForPolicyFile("a.example"), m->exactDomain);
    EXPECT_NE(table.GetDomainForPolicyFile("ftp://f.example/crossdomain.xml"), nullptr);
    EXPECT_EQ(table.GetDomainForPolicyFile("file:///tmp/x"), nullptr);
    EXPECT_EQ(table.GetDomainForPolicyFile("rtmp://a.example/"), nullptr);
}

TEST(SecurityContextTableTest, ProvisionalContextsTakeTheMovieThatArrives) {
    SecurityContextTable table;
    SecurityContext* early = table.GetProvisionalContext("file:///movies/net.dwz");
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(early->isProvisional);
    EXPECT_EQ(early->GetSandboxType(), kWithFile);
    EXPECT_EQ(table.GetProvisionalContext("file:///movies/net.dwz"), early);
    SecurityContext* real = table.CreateContext("file:///movies/net.dwz", 10, true, kUseNetwork, nullptr);
    EXPECT_EQ(real, early);
    EXPECT_FALSE(real->isProvisional);
    EXPECT_TRUE(real->isZorvelScript3);
    EXPECT_EQ(real->movieVersion, 10);
    EXPECT_TRUE(real->GetExactSettings());
    EXPECT_EQ(real->GetSandboxType(), kWithNetwork);
    EXPECT_EQ(real->superDomain, nullptr);
    // A later request of the same file that does not ask for the network contradicts it.
    EXPECT_EQ(table.CreateContext("file:///movies/net.dwz", 10, true, kDefault, nullptr), nullptr);

    // A provisional context trusted by the user's old decision is chosen again for a new movie.
    SecurityContextTable decided;
    decided.host().crossDomainDecision = [] { return 3; };
    SecurityContext* trusted = decided.GetProvisionalContext("file:///movies/m.dwz");
    EXPECT_EQ(trusted->GetSandboxType(), kTrusted);
    EXPECT_EQ(decided.CreateContext("file:///movies/m.dwz", 9, true, kDefault, nullptr), trusted);
    EXPECT_EQ(trusted->GetSandboxType(), kWithFile);
}

TEST(SecurityContextTableTest, ImportDynamicAndGlobalObjectContexts) {
    SecurityContextTable table;
    SecurityContext* loader = Movie(table, "http://a.example/dir/main.dwz", 10, kDefault, true);
    SecurityContext* first = table.CreateDynamicContext(loader, false, true, nullptr);
    SecurityContext* second = table.CreateDynamicContext(loader, true, true, nullptr);
    EXPECT_EQ(first->GetUrl(), "http://a.example/dir/main.dwz/[[DYNAMIC]]/1");
    EXPECT_EQ(second->GetUrl(), "http://a.example/dir/main.dwz/[[DYNAMIC]]/2");
    EXPECT_EQ(first->exactDomain, loader->exactDomain);
    EXPECT_EQ(first->GetActualUrl(), loader->GetUrl());
    EXPECT_EQ(second->GetRootUrl(), loader->GetUrl());
    EXPECT_TRUE(second->isPlaceholder);

    SecurityContext* imported = table.CreateImportContext(loader, "http://b.example/lib/part.dwz", false, nullptr);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->GetUrl(), "http://a.example/[[IMPORT]]/b.example/lib/part.dwz");
    EXPECT_EQ(imported->GetActualUrl(), "http://b.example/lib/part.dwz");
    EXPECT_EQ(imported->exactDomain, loader->exactDomain);
    EXPECT_EQ(table.CreateImportContext(loader, "http://b.example/lib/part.dwz", false, nullptr), imported);
    EXPECT_EQ(table.CreateImportContext(loader, "x:", false, nullptr), nullptr);

    SecurityContext* global = table.CreateGlobalObjectContext(loader);
    EXPECT_TRUE(global->isHidden);
    EXPECT_EQ(global->owner, loader);
    // Hidden contexts are left out of URL lookups.
    EXPECT_EQ(table.GetContextForUrl("http://a.example/dir/main.dwz"), loader);

    // A dependent context is the base's in all but identity, and lookups still find the base.
    SecurityContext* dependent = table.CreateDependentContext(loader, nullptr);
    ASSERT_NE(dependent, nullptr);
    EXPECT_NE(dependent, loader);
    EXPECT_TRUE(dependent->isDependent);
    EXPECT_FALSE(dependent->isHidden);
    EXPECT_EQ(dependent->parent, loader);
    EXPECT_EQ(dependent->GetUrl(), loader->GetUrl());
    EXPECT_EQ(dependent->movieVersion, loader->movieVersion);
    EXPECT_EQ(dependent->exactDomain, loader->exactDomain);
    EXPECT_EQ(dependent->superDomain, loader->superDomain);
    EXPECT_EQ(dependent->GetEffectiveDomain(), loader->GetEffectiveDomain());
    EXPECT_EQ(dependent->GetSandboxType(), loader->GetSandboxType());
    EXPECT_TRUE(SecurityContext::CanAccess(dependent, loader));
    EXPECT_EQ(table.GetContextForUrl("http://a.example/dir/main.dwz"), loader);
}

TEST(SecurityContextAccessTest, DomainsSuperdomainsAndSecureContent) {
    SecurityContextTable table;
    struct Case {
        const char* accessor;
        int32_t accessorVersion;
        const char* target;
        int32_t targetVersion;
        bool allowed;
    };
    const Case cases[] = {
        // Old movies compare superdomains: the first label is dropped.
        {"http://www.a.example/1.dwz", 6, "http://cdn.a.example/2.dwz", 6, true},
        {"http://www.a.example/3.dwz", 7, "http://cdn.a.example/4.dwz", 7, false},
        {"http://www.a.example/5.dwz", 6, "http://x.cdn.a.example/6.dwz", 6, false},
        {"http://a.example/7.dwz", 6, "http://www.a.example/8.dwz", 6, true},
        {"http://a.example/9.dwz", 9, "http://a.example/10.dwz", 9, true},
        // https reads http of its own host; not the reverse.
        {"https://s.example/1.dwz", 7, "http://s.example/2.dwz", 7, true},
        {"http://s.example/3.dwz", 7, "https://s.example/4.dwz", 7, false},
        // Local sandboxes.
        {"file:///a/1.dwz", 9, "http://r.example/1.dwz", 9, false},
        {"file:///a/2.dwz", 9, "file:///b/2.dwz", 9, true},
    };
    for (const Case& c : cases) {
        SecurityContext* a = Movie(table, c.accessor, c.accessorVersion);
        SecurityContext* t = Movie(table, c.target, c.targetVersion);
        EXPECT_EQ(SecurityContext::CanAccess(a, t), c.allowed) << c.accessor << " -> " << c.target;
    }
    SecurityContext* m = Movie(table, "http://m.example/m.dwz", 9);
    EXPECT_TRUE(SecurityContext::CanAccess(m, m));
    EXPECT_FALSE(SecurityContext::CanAccess(m, nullptr));
    EXPECT_TRUE(SecurityContext::CanAccess(table.GetBuiltInContext(), m));
    EXPECT_FALSE(SecurityContext::CanAccess(m, table.GetBuiltInContext()));
    // What a stream's server said of its data comes first.
    SecurityContext* stream = Movie(table, "http://m.example/stream.dwz", 9);
    stream->accessVerdict = 4;
    EXPECT_FALSE(SecurityContext::CanAccess(m, stream));
    EXPECT_EQ(SecurityContext::CheckContentAccess(m, stream), 4);
    stream->accessVerdict = 1;
    EXPECT_TRUE(SecurityContext::CanAccess(Movie(table, "http://z.example/z.dwz", 9), stream));
}

TEST(SecurityContextAccessTest, GrantsAndLocalViolations) {
    SecurityContextTable table;
    std::vector<std::string> notices;
    table.host().securityNotice = true;
    table.host().isAuthorMode = [] { return true; };
    table.host().showNotice = [&](const std::string& local, const std::string& other, bool otherIsLocal) {
        notices.push_back(local + "|" + other + "|" + (otherIsLocal ? "local" : "remote"));
        return 0;
    };
    SecurityContext* owner = Movie(table, "http://owner.example/m.dwz", 9);
    SecurityContext* guest = Movie(table, "http://guest.example/m.dwz", 9);
    SecurityContext* local = Movie(table, "file:///movies/l.dwz", 9);
    EXPECT_FALSE(SecurityContext::CanAccess(guest, owner));
    owner->grants.push_back(DomainGrant::Named("http://guest.example", false));
    EXPECT_TRUE(SecurityContext::CanAccess(guest, owner));
    EXPECT_FALSE(SecurityContext::CanAccess(owner, guest));
    // A named grant never admits local content; a wildcard does.
    EXPECT_FALSE(SecurityContext::CanAccess(local, owner));
    EXPECT_TRUE(notices.size() == 1 && notices[0] == "/movies/l.dwz|owner.example|remote") << notices.size();
    SecurityContext* network = Movie(table, "file:///movies/n.dwz", 9, kUseNetwork);
    EXPECT_FALSE(SecurityContext::CanAccess(network, owner));
    owner->AddWildcardGrant(false);
    EXPECT_TRUE(SecurityContext::CanAccess(network, owner));

    // A remote movie a local one granted is still refused; the notice shows once per table.
    local->AddWildcardGrant(false);
    EXPECT_FALSE(SecurityContext::CanAccess(guest, local));
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(table.noticeState(), SecurityContextTable::kNoticeDone);

    // Insecure accessors need insecureOk grants of secure content.
    SecurityContext* secure = Movie(table, "https://vault.example/v.dwz", 9);
    secure->grants.push_back(DomainGrant::Named("http://guest.example", false));
    EXPECT_FALSE(SecurityContext::CanAccess(guest, secure));
    secure->grants.push_back(DomainGrant::Named("http://guest.example", true));
    EXPECT_TRUE(SecurityContext::CanAccess(guest, secure));

    // Grants of old movies count for their whole domain.
    SecurityContext* old = Movie(table, "http://old.example/o.dwz", 7);
    SecurityContext* sibling = Movie(table, "http://old.example/p.dwz", 7);
    old->exactDomain->grants.push_back(DomainGrant::Named("http://guest.example", false));
    EXPECT_TRUE(SecurityContext::CanAccess(guest, sibling));
}

TEST(SecurityContextAccessTest, ContentAccessCodesAndLegacyAllowances) {
    SecurityContextTable table;
    SecurityContext* network = Movie(table, "file:///movies/n.dwz", 9, kUseNetwork);
    SecurityContext* localImage = table.FindOrCreateContext("file:///movies/i.png", 0);
    SecurityContext* remoteImage = table.FindOrCreateContext("http://img.example/i.png", 0);
    SecurityContext* remote = Movie(table, "http://m.example/m.dwz", 9);
    EXPECT_EQ(SecurityContext::CheckContentAccess(network, localImage), SecurityContext::kAccessDeniedLocal);
    EXPECT_EQ(SecurityContext::CheckContentAccess(network, nullptr), SecurityContext::kAccessDenied);
    EXPECT_EQ(SecurityContext::CheckContentAccess(remote, remoteImage), SecurityContext::kAccessDeniedByPolicy);
    table.host().contentPolicy = [](const SecurityContext*, const SecurityContext*) {
        return SecurityContext::kAccessUndecided;
    };
    EXPECT_EQ(SecurityContext::CheckContentAccess(remote, remoteImage), SecurityContext::kAccessUndecided);
    EXPECT_EQ(SecurityContext::CheckContentAccess(remote, Movie(table, "http://o.example/o.dwz", 9)),
              SecurityContext::kAccessDenied);
    // Two old legacy-engine movies pass without a check; a script-VM root refuses legacy code.
    SecurityContext* a = Movie(table, "http://a.example/a.dwz", 8);
    SecurityContext* b = Movie(table, "http://b.example/b.dwz", 8);
    SecurityContext* vm = Movie(table, "http://b.example/vm.dwz", 9, kDefault, true);
    EXPECT_FALSE(SecurityContext::CanAccess(a, b));
    EXPECT_TRUE(SecurityContext::CanAccessLegacy(a, b));
    EXPECT_FALSE(SecurityContext::CanAccessLegacy(a, vm));
    EXPECT_FALSE(SecurityContext::CanAccessRootMovieLegacy(a, vm));
}

TEST(SecurityContextTest, ExactSettingsFollowVersionAndLock) {
    SecurityContextTable table;
    SecurityContext* old = Movie(table, "http://x.example/old.dwz", 7);
    SecurityContext* sibling = Movie(table, "http://x.example/sib.dwz", 7);
    EXPECT_TRUE(old->GetExactSettings());  // an exact domain starts exact
    old->SetExactSettings(false);
    EXPECT_FALSE(sibling->GetExactSettings());
    sibling->LockExactSettings();
    old->SetExactSettings(true);
    EXPECT_FALSE(old->GetExactSettings());
    SecurityContext* v6 = Movie(table, "http://www.y.example/six.dwz", 6);
    EXPECT_FALSE(v6->GetExactSettings());  // the superdomain starts inexact
    SecurityContext* v9 = Movie(table, "http://x.example/nine.dwz", 9);
    EXPECT_TRUE(v9->GetExactSettings());
    v9->LockExactSettings();
    v9->SetExactSettings(false);
    EXPECT_TRUE(v9->GetExactSettings());
    EXPECT_TRUE(old->IsExactSettingsLocked());
}

TEST(EnterSecurityContextTest, ScopesSetAndRestoreTheCurrentAndActingContexts) {
    CorePlayer player;
    SecurityContextTable& table = player.SecurityContexts();
    SecurityContext* outer = Movie(table, "http://a.example/outer.dwz", 9);
    SecurityContext* inner = Movie(table, "http://b.example/inner.dwz", 9);
    {
        EnterSecurityContext enter(&player, outer);
        EXPECT_EQ(player.GetCurrentContext(), outer);
        {
            EnterSecurityContext again(&player, outer);
            EXPECT_FALSE(again.entered());
        }
        EXPECT_EQ(player.GetCurrentContext(), outer);
        {
            EnterSecurityContext other(&player, inner);
            EXPECT_EQ(player.GetCurrentContext(), inner);
            EXPECT_EQ(player.GetActingContext(), inner);
            EXPECT_EQ(other.GetSavedContext(), outer);
            ExitSecurityContext none(&player);
            EXPECT_EQ(player.GetCurrentContext(), nullptr);
            EXPECT_EQ(player.GetActingContext(), inner);
        }
        EXPECT_EQ(player.GetCurrentContext(), outer);
        // Placeholder content never takes over running code; a null context never becomes current.
        EnterSecurityContext image(&player, table.FindOrCreateContext("http://c.example/i.png", 0));
        EXPECT_FALSE(image.entered());
        EnterSecurityContext null(&player, nullptr);
        EXPECT_FALSE(null.entered());
        enter.Leave();
        enter.Leave();
        EXPECT_EQ(player.GetCurrentContext(), nullptr);
    }
    // A legacy global object's code called from its own domain: an old caller keeps acting, a
    // newer caller simply stays current.
    SecurityContext* six = Movie(table, "http://www.g.example/six.dwz", 6);
    SecurityContext* sixGlobal = table.CreateGlobalObjectContext(six);
    {
        EnterSecurityContext caller(&player, six);
        EnterSecurityContext global(&player, sixGlobal);
        EXPECT_EQ(player.GetCurrentContext(), sixGlobal);
        EXPECT_EQ(player.GetActingContext(), six);
    }
    SecurityContext* seven = Movie(table, "http://g.example/seven.dwz", 7);
    SecurityContext* sevenGlobal = table.CreateGlobalObjectContext(seven);
    {
        EnterSecurityContext caller(&player, seven);
        EnterSecurityContext global(&player, sevenGlobal);
        EXPECT_FALSE(global.entered());
        EXPECT_EQ(player.GetCurrentContext(), seven);
    }
    {
        SecurityWarningScope warn(&player);
        EXPECT_TRUE(player.securityTrace);
        SecurityNoticeScope notice(&player);
        EXPECT_TRUE(table.host().securityNotice);
    }
    EXPECT_FALSE(table.host().securityNotice);
}

TEST(SecurityContextTableTest, TheNoticeLeadsToTheSettingsPageOnce) {
    SecurityContextTable table;
    std::vector<std::string> opened, remembered;
    table.host().securityNotice = true;
    table.host().crossDomainDecision = [] { return 0; };
    table.host().showNotice = [](const std::string&, const std::string&, bool) { return 2; };
    table.host().rememberLocalPath = [&](const std::string& path, double timeMs) {
        EXPECT_GT(timeMs, 0.0);
        remembered.push_back(path);
    };
    table.host().uiLanguage = [] { return std::string("en_gb"); };
    table.host().openSettingsPage = [&](const std::string& url) { opened.push_back(url); };
    // Old local content against old content: the notice shows without an author's machine.
    SecurityContext* local = Movie(table, "file:///movies/old%20one.dwz", 6);
    SecurityContext* remote = Movie(table, "http://www.r.example/m.dwz", 6);
    EXPECT_FALSE(SecurityContext::CanAccess(local, remote));
    EXPECT_FALSE(SecurityContext::CanAccess(local, remote));
    EXPECT_EQ(remembered, std::vector<std::string>{"/movies/old one.dwz"});
    EXPECT_EQ(opened, std::vector<std::string>{"http://settings.pemrik.com/go/settmgr_locsecy_en-GB_user"});
    EXPECT_EQ(table.LocalSecuritySettingsUrl("xu", true), "http://settings.pemrik.com/go/settmgr_locsecy_en_author");
    // A standing refusal of old local content ends the notice without showing it.
    SecurityContextTable refused;
    refused.host().securityNotice = true;
    refused.host().crossDomainDecision = [] { return 2; };
    int shown = 0;
    refused.host().showNotice = [&](const std::string&, const std::string&, bool) { return ++shown, 0; };
    EXPECT_FALSE(SecurityContext::CanAccess(Movie(refused, "file:///movies/a.dwz", 6),
                                            Movie(refused, "http://r.example/m.dwz", 6)));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(refused.noticeState(), SecurityContextTable::kNoticeDone);
}

TEST(SecurityCallsTest, DomainTextsAndEscapedDomains) {
    const std::pair<const char*, const char*> domains[] = {
        {"a.example", "http://a.example"},   {"https://a.example", "https://a.example"},
        {"10.000.0.1", "http://10.000.0.1"},  // not a dotted quad inet_pton takes: left as written
        {"10.0.0.1/x", "http://10.0.0.1/x"}, {"[0:0::1]", "http://[::1]"},
        {"[0::1]/p", "http://[::1]/p"},      {"*", "http://*"},
    };
    for (const auto& [text, expected] : domains) EXPECT_EQ(SecurityDomainText(text), expected) << text;
    const std::pair<const char*, const char*> escaped[] = {
        {"a.example", "a.example"}, {"http:a b", "http:a%20b"},          {" HTTPS:x/y", " HTTPS:x%2Fy"},
        {"0:0::1", "::1"},          {"d\xc3\xa9j\xc3", "d\xc3\xa9j%C3"}, {"a_b?c", "a%5Fb%3Fc"},
    };
    for (const auto& [text, expected] : escaped) EXPECT_EQ(SecurityEscapeDomain(text), expected) << text;

    CorePlayer player;
    const std::string star = "*", name = "b.example";
    EXPECT_FALSE(SecurityAllowDomain(player.GetActingContext(), {&star}, false));  // no acting context
    EXPECT_EQ(SecuritySandboxTypeName(player.GetCurrentContext()), nullptr);
    SecurityContext* movie = Movie(player.SecurityContexts(), "http://a.example/m.dwz", 9);
    EnterSecurityContext enter(&player, movie);
    EXPECT_STREQ(SecuritySandboxTypeName(player.GetCurrentContext()), "remote");
    EXPECT_FALSE(SecurityAllowDomain(player.GetActingContext(), {nullptr, nullptr}, false));
    EXPECT_TRUE(SecurityAllowDomain(player.GetActingContext(), {nullptr, &name}, true));
    ASSERT_EQ(movie->grants.size(), 1u);
    EXPECT_TRUE(movie->grants[0].insecureOk);
    EXPECT_EQ(movie->grants[0].url, "http://b.example");
}
