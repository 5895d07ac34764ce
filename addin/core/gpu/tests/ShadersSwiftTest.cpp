// The software renderer's shader pair over a scripted device: the shaders made from the pair's
// streams and set on the device, the refusals and missing parts, the resource list dropping and
// remaking the shaders, and every reference given back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/GPUResource.h"
#include "core/gpu/ShadersSwift.h"
#include "core/gpu/testing/ScriptedSwiftDevice.h"

namespace {

constexpr uint32_t kVertexVersion = 0xFFFE0201, kPixelVersion = 0xFFFF0201;

std::unique_ptr<ShaderCode> Stream(uint32_t version, uint32_t body) {
    auto code = std::make_unique<ShaderCode>();
    code->Reserve(3);
    code->Append(version);
    code->Append(body);
    code->End();
    return code;
}

std::vector<uint32_t> TokensOf(SwiftShaderObject* shader) {
    return shader != nullptr ? static_cast<ScriptedSwiftDevice::Shader*>(shader)->tokens : std::vector<uint32_t>{};
}

TEST(ShadersSwift, MakesBothShadersAndTheDeviceDrawsWithThem) {
    bool alive = false;
    auto* device = new ScriptedSwiftDevice(&alive);
    {
        ShadersSwift pair(device, nullptr);
        pair.SetCode(0, Stream(kVertexVersion, 1));
        pair.SetCode(1, Stream(kPixelVersion, 2));
        ASSERT_TRUE(pair.CreateShaders());
        EXPECT_EQ(TokensOf(pair.VertexShader()), (std::vector<uint32_t>{kVertexVersion, 1, kShaderTokenEnd}));
        EXPECT_EQ(TokensOf(pair.PixelShader()), (std::vector<uint32_t>{kPixelVersion, 2, kShaderTokenEnd}));

        // Constants never reach the device: every setter succeeds without effect.
        const float values[16] = {1, 2, 3, 4};
        const uint8_t rgba[4] = {255, 128, 0, 255};
        EXPECT_TRUE(pair.SetVec4Array("vc0", values, 1));
        EXPECT_TRUE(pair.SetMatrix4("vc4", values, 1));
        EXPECT_TRUE(pair.SetFloat3("fc1", 1, 2, 3));
        EXPECT_TRUE(pair.HasUniform("anything"));
        pair.SetColor("fc2", rgba);
        EXPECT_EQ(device->vertex, nullptr);

        ASSERT_TRUE(pair.Use());
        EXPECT_EQ(device->vertex, pair.VertexShader());
        EXPECT_EQ(device->pixel, pair.PixelShader());
        device->refuseSet = true;
        EXPECT_FALSE(pair.Use());
        EXPECT_TRUE(pair.Unuse());
        EXPECT_EQ(device->vertex, nullptr);
        EXPECT_EQ(device->pixel, nullptr);

        // New streams: the earlier shaders are not kept beside the new ones.
        pair.SetCode(1, Stream(kPixelVersion, 3));
        ASSERT_TRUE(pair.CreateShaders());
        EXPECT_EQ(TokensOf(pair.PixelShader())[1], 3u);
        EXPECT_EQ(device->liveShaders, 2);
    }
    EXPECT_FALSE(alive) << "the pair gives back the device's last reference";
}

TEST(ShadersSwift, RefusalsAndMissingPartsMakeNoPair) {
    const struct {
        const char* what;
        bool refuseVertex, refusePixel, withFragment, withDevice;
        bool vertexMade;
    } cases[] = {
        {"the vertex stream refused", true, false, true, true, false},
        {"the pixel stream refused", false, true, true, true, true},
        {"no fragment stream", false, false, false, true, true},
        {"no device", false, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool alive = false;
        auto* device = new ScriptedSwiftDevice(&alive);
        device->refuseVertex = c.refuseVertex;
        device->refusePixel = c.refusePixel;
        // The pair adopts a reference of its own; the test keeps the first.
        if (c.withDevice) device->AddRef();
        {
            ShadersSwift pair(c.withDevice ? device : nullptr, nullptr);
            pair.SetCode(0, Stream(kVertexVersion, 1));
            if (c.withFragment) pair.SetCode(1, Stream(kPixelVersion, 2));
            EXPECT_FALSE(pair.CreateShaders());
            EXPECT_EQ(pair.VertexShader() != nullptr, c.vertexMade);
            EXPECT_EQ(pair.PixelShader(), nullptr);
            EXPECT_EQ(pair.Use(), c.withDevice) << "a device takes the shaders the pair has";
            EXPECT_TRUE(pair.Unuse());
        }
        EXPECT_EQ(device->liveShaders, 0);
        device->Release();
        EXPECT_FALSE(alive);
    }
}

TEST(ShadersSwift, TheOwnersListDropsAndRemakesTheShaders) {
    bool alive = false;
    auto* device = new ScriptedSwiftDevice(&alive);
    GPUResourceList owner;
    {
        ShadersSwift pair(device, &owner);
        EXPECT_EQ(owner.Head(), &pair);
        pair.SetCode(0, Stream(kVertexVersion, 1));
        pair.SetCode(1, Stream(kPixelVersion, 2));
        ASSERT_TRUE(pair.CreateShaders());
        owner.ReleaseAllGLResources();
        EXPECT_EQ(pair.VertexShader(), nullptr);
        EXPECT_EQ(device->liveShaders, 0);
        ASSERT_TRUE(owner.RestoreAllGLResources());
        EXPECT_EQ(TokensOf(pair.VertexShader())[1], 1u);
        EXPECT_EQ(TokensOf(pair.PixelShader())[1], 2u);
        device->refusePixel = true;
        owner.ReleaseAllGLResources();
        EXPECT_FALSE(owner.RestoreAllGLResources());
    }
    EXPECT_EQ(owner.Head(), nullptr) << "the pair leaves its owner's list";
    EXPECT_FALSE(alive);
}

}  // namespace
