#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TestModuleInterface.h"
#include "mediasdk/kernel/Kernel.h"
#include "mediasdk/kernel/StackTrace.h"

using namespace mediasdk;

using namespace kernel;

namespace {

UTF16String u16(const std::string& s) { return UTF16String::fromCString(s.c_str()); }

std::string folderOfTest() {
    char self[1024];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n] = 0;
    const std::string path(self);
    return path.substr(0, path.rfind('/'));
}

bool isOpen(const std::string& file) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

int g_unloads = 0;
void countUnload(void*) { ++g_unloads; }

TestModuleInterface g_linked;
int g_linkedUnloads = 0;
void* loadLinked() { return &g_linked; }
void unloadLinked(void*) { ++g_linkedUnloads; }
const StaticModule kStaticModules[] = {{"linked", &loadLinked, &unloadLinked}, {nullptr, nullptr, nullptr}};

class KernelModules : public ::testing::Test {
protected:
    void start(std::vector<std::string> args) {
        m_args = std::move(args);
        for (auto& a : m_args) m_argv.push_back(a.data());
        startup(int32_t(m_argv.size()), m_argv.data(), kStaticModules);
    }
    void TearDown() override { kernel::shutdown(); }
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
};

}  // namespace

TEST_F(KernelModules, KernelByNameAndLimits) {
    start({"test"});
    IKernel* k = getKernel();
    EXPECT_EQ(k->loadModule(u16("IKernel"), UTF16String()), static_cast<void*>(k));
    k->unloadModule(k);
    k->unloadModule(nullptr);
    EXPECT_EQ(k->loadModule(u16(std::string(48, 'n')), UTF16String()), nullptr);
    EXPECT_EQ(k->loadModule(u16("alpha"), u16("/" + std::string(1023, 'p'))), nullptr);
    EXPECT_EQ(k->loadModule(u16("absent"), UTF16String()), nullptr);
}

TEST_F(KernelModules, FromTheExecutableFolderCountedAndClosedAtZero) {
    start({"test"});
    IKernel* k = getKernel();
    const std::string file = folderOfTest() + "/libalpha.so";
    auto* first = static_cast<TestModuleInterface*>(k->loadMappedModule(u16("alpha")));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kernel, k);  // handed over before loading
    auto* second = static_cast<TestModuleInterface*>(k->loadMappedModule(u16("alpha")));
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->loads, 1);  // one open and one load for the pair (name, path)
    first->onUnload = &countUnload;
    g_unloads = 0;
    k->unloadModule(first);
    EXPECT_EQ(g_unloads, 0);
    EXPECT_TRUE(isOpen(file));
    k->unloadModule(first);
    EXPECT_EQ(g_unloads, 1);
    EXPECT_FALSE(isOpen(file));
}

TEST_F(KernelModules, ByMapAndByExplicitPath) {
    const std::string beta = folderOfTest() + "/libbeta.so";
    start({"test", "--modulemap", "beta:" + beta});
    IKernel* k = getKernel();
    void* mapped = k->loadMappedModule(u16("beta"));
    ASSERT_NE(mapped, nullptr);
    void* same = k->loadModule(u16("beta"), u16(beta));
    EXPECT_EQ(same, mapped);
    // Another path for the same name is another module: the absent file fails alone.
    EXPECT_EQ(k->loadModule(u16("beta"), u16(beta + ".missing")), nullptr);
    k->unloadModule(mapped);
    k->unloadModule(mapped);
    EXPECT_FALSE(isOpen(beta));
    // A library without the module's entry points is refused and closed again.
    EXPECT_EQ(k->loadModule(u16("gamma"), u16(beta)), nullptr);
    EXPECT_FALSE(isOpen(beta));
}

TEST_F(KernelModules, AFailedLoadLeavesNoTraceAndCanBeRetried) {
    start({"test"});
    IKernel* k = getKernel();
    void* handle = dlopen((folderOfTest() + "/libalpha.so").c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    auto* interface =
        static_cast<TestModuleInterface*>(reinterpret_cast<void* (*)()>(dlsym(handle, "IQXModule_alpha_ModuleLoad"))());
    interface->failLoad = true;
    EXPECT_EQ(k->loadModule(u16("alpha"), UTF16String()), nullptr);
    interface->failLoad = false;
    void* module = k->loadModule(u16("alpha"), UTF16String());
    EXPECT_EQ(module, interface);
    k->unloadModule(module);
    dlclose(handle);
}

TEST_F(KernelModules, LinkedModulesComeFromTheStaticTable) {
    start({"test"});
    IKernel* k = getKernel();
    g_linkedUnloads = 0;
    void* a = k->loadModule(u16("linked"), u16("/no/such/file.so"));
    EXPECT_EQ(a, &g_linked);
    void* b = k->loadModule(u16("linked"), UTF16String());
    EXPECT_EQ(b, a);
    k->unloadModule(a);
    EXPECT_EQ(g_linkedUnloads, 0);
    k->unloadModule(b);
    EXPECT_EQ(g_linkedUnloads, 1);
}

namespace {
// The texts of the captured frames that lie in one image.
struct FramesIn {
    IKernel* kernel;
    std::string image;
    std::vector<std::pair<void*, std::string>> frames;
};

void captureFramesIn(void* context) {
    auto* seen = static_cast<FramesIn*>(context);
    StackTrace* trace = seen->kernel->captureStackTrace(kMaxStackFrames, 0);
    for (uint32_t i = 0; i < trace->frameCount(); ++i) {
        Dl_info info;
        if (dladdr(trace->frameAddress(i), &info) && info.dli_fname && seen->image == info.dli_fname) {
            seen->frames.emplace_back(trace->frameAddress(i), trace->frameText(i));
        }
    }
    seen->kernel->releaseStackTrace(trace);
}
}  // namespace

// A clone or an installation at a deep path: the image's path alone fills the frame text's
// buffer, and the address must still end the text.
TEST_F(KernelModules, AFrameInAnImageAtADeepPathKeepsItsAddress) {
    start({"test"});
    char top[] = "/tmp/kernel-frames-XXXXXX";
    ASSERT_NE(mkdtemp(top), nullptr);
    std::string folder = top;
    for (int i = 0; i < 4; ++i) folder += "/" + std::string(40, 'd');
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/libalpha.so";
    ASSERT_GT(file.size(), size_t(kFrameTextBytes));
    std::filesystem::copy_file(folderOfTest() + "/libalpha.so", file);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto* module =
        static_cast<TestModuleInterface*>(reinterpret_cast<void* (*)()>(dlsym(handle, "IQXModule_alpha_ModuleLoad"))());
    ASSERT_NE(module, nullptr);
    FramesIn seen{getKernel(), file, {}};
    module->callThrough(&captureFramesIn, &seen);
    ASSERT_FALSE(seen.frames.empty());
    for (const auto& [address, text] : seen.frames) {
        char expectedEnd[32];
        std::snprintf(expectedEnd, sizeof expectedEnd, " [0x%lx]",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
        EXPECT_LT(text.size(), size_t(kFrameTextBytes)) << text;
        ASSERT_GE(text.size(), std::strlen(expectedEnd)) << text;
        EXPECT_EQ(text.substr(text.size() - std::strlen(expectedEnd)), expectedEnd) << text;
        EXPECT_EQ(text.rfind("libalpha.so(", 0), 0u) << text;
    }
    dlclose(handle);
    std::filesystem::remove_all(top);
}
