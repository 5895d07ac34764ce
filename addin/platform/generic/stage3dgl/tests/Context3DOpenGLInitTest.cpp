// What Init derives from the driver: the profile, the quirks of known drivers, and the GPU lock's report
// of owner changes that resets the state shadow.
#include <gtest/gtest.h>

#include <string>

#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/testing/TraceRecorder.h"

namespace {

TEST(Context3DOpenGLInit, ProfileFromTheLimits) {
    struct {
        int32_t requested, maxTexture, attributes, uniforms, profile;
    } rows[] = {
        {-1, 4096, 16, 1024, 5}, {-1, 4096, 8, 1024, 4},   {-1, 4096, 16, 512, 4},
        {-1, 2048, 16, 1024, 1}, {-1, 1024, 16, 1024, -2}, {1, 2048, 8, 64, 1},
        {2, 2048, 16, 1024, -2}, {5, 4096, 8, 1024, -2},   {4, 4096, 8, 256, 4},
    };
    for (auto r : rows)
        EXPECT_EQ(Context3DOpenGL::ChooseProfile(r.requested, r.maxTexture, r.attributes, r.uniforms), r.profile)
            << r.requested << " " << r.maxTexture << " " << r.attributes << " " << r.uniforms;
}

TEST(Context3DOpenGLInit, DriverQuirks) {
    TraceRecorder trace;
    using Q = Context3DOpenGL::DriverQuirks;
    const std::string nvidia = "NVIDIA GeForce 9400M OpenGL Engine";
    Q q = Context3DOpenGL::QuirksFor("NVIDIA Corporation", nvidia, "2.1 NVIDIA-7.12.6", nullptr, 0, 8192);
    EXPECT_FALSE(q.useVertexBufferObjects);
    EXPECT_TRUE(trace.contains("Warning, disabling VBO as bug workaround.\n"));
    EXPECT_TRUE(Context3DOpenGL::QuirksFor("NVIDIA Corporation", nvidia, "2.1 NVIDIA-7.12.7", nullptr, 0, 8192)
                    .useVertexBufferObjects);
    EXPECT_FALSE(
        Context3DOpenGL::QuirksFor("NVIDIA Corporation", nvidia, "2.1", nullptr, 0, 8192).useVertexBufferObjects)
        << "a version without the driver marker counts as old";
    EXPECT_EQ(Context3DOpenGL::ParseNvidiaVersion("2.1 NVIDIA-7.12.6 310.40"), 0x070C06u);

    struct {
        const char* renderer;
        uint32_t os;
        int32_t cube;
    } intel[] = {{"Intel HD Graphics 3000 OpenGL Engine", 0x0A0703, 1024},
                 {"Intel HD Graphics 3000 OpenGL Engine", 0x0A0702, 512},
                 {"Intel HD Graphics 4000 OpenGL Engine", 0x0A0803, 1024},
                 {"Intel HD Graphics 4000 OpenGL Engine", 0x0A0802, 512},
                 {"Intel HD Graphics 5000 OpenGL Engine", 0, 1024},
                 {"Intel HD Graphics", 0x0B0000, 512},
                 {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, 1024}};
    for (auto row : intel)
        EXPECT_EQ(Context3DOpenGL::QuirksFor("Intel Inc.", row.renderer, "2.1", nullptr, row.os, 16384).maxCubeSize,
                  row.cube)
            << row.renderer << " " << std::hex << row.os;
    EXPECT_EQ(Context3DOpenGL::QuirksFor("Mesa", "llvmpipe", "4.5", nullptr, 0, 512).maxCubeSize, 512);

    q = Context3DOpenGL::QuirksFor("Qualcomm", "Adreno (TM) 320", "ES 3.0", nullptr, 0, 4096);
    EXPECT_TRUE(q.rebindOnProgramChange);
    EXPECT_FALSE(q.useVertexBufferObjects);
    EXPECT_TRUE(q.keepBufferShadowCopies);
    const std::string sholes = "sholes";
    q = Context3DOpenGL::QuirksFor("Imagination Technologies", "PowerVR SGX 540", "ES 2.0", &sholes, 0, 2048);
    EXPECT_TRUE(q.sgx540DetachQuirk);
    EXPECT_TRUE(q.keepBufferShadowCopies);
    EXPECT_TRUE(q.copyRenderTargets);
    EXPECT_TRUE(q.cubeMipNearestQuirk);
    q = Context3DOpenGL::QuirksFor("Imagination Technologies", "PowerVR SGX 543", "ES 2.0", nullptr, 0, 2048);
    EXPECT_FALSE(q.sgx540DetachQuirk);
    EXPECT_TRUE(q.cubeMipNearestQuirk);
    EXPECT_FALSE(q.copyRenderTargets);
}

// A GL context that is always current: only the lock's bookkeeping is under test.
class BookkeepingContext : public Stage3DGLContext {
protected:
    bool MakeCurrent() override {
        ++currents;
        return current;
    }
    void ReleaseCurrent() override { ++releases; }

public:
    bool current = true;
    int currents = 0, releases = 0;
};

TEST(Context3DOpenGLInit, TheLockReportsOwnerChanges) {
    BookkeepingContext gl;
    int context = 0, view = 0;
    auto take = [&](int32_t kind, const void* owner, int32_t friendKind, const void* friendOwner) {
        Stage3DGPULock lock(&gl, kind, owner, friendKind, friendOwner);
        EXPECT_TRUE(lock.Ok());
        return lock.OwnerChanged();
    };
    EXPECT_TRUE(take(kGPUOwnerDraw, &context, kGPUOwnerResource, &context)) << "the first draw";
    EXPECT_FALSE(take(kGPUOwnerDraw, &context, kGPUOwnerResource, &context));
    take(kGPUOwnerResource, &context, kGPUOwnerDraw, &context);
    EXPECT_FALSE(take(kGPUOwnerDraw, &context, kGPUOwnerResource, &context))
        << "resource work while a draw holds the record is no change";
    take(kGPUOwnerView, &view, kGPULockUnconditional, nullptr);
    take(kGPUOwnerResource, &context, kGPUOwnerDraw, &context);
    EXPECT_TRUE(take(kGPUOwnerDraw, &context, kGPUOwnerResource, &context)) << "the view used the context";
    EXPECT_EQ(gl.currents, gl.releases) << "currency goes with every outermost lock";
    {
        Stage3DGPULock outer(&gl, kGPUOwnerDraw, &context, kGPUOwnerResource, &context);
        Stage3DGPULock inner(&gl, kGPUOwnerResource, &context, kGPUOwnerDraw, &context);
        EXPECT_TRUE(inner.Ok());
    }
    EXPECT_EQ(gl.currents, gl.releases);
    gl.current = false;
    Stage3DGPULock failed(&gl, kGPUOwnerDraw, &context, kGPUOwnerResource, &context);
    EXPECT_FALSE(failed.Ok());
    gl.current = true;
    Stage3DGPULock nested(&gl, kGPUOwnerResource, &context, kGPUOwnerDraw, &context);
    EXPECT_FALSE(nested.Ok()) << "inside a lock that could not make the context current";
}

}  // namespace
