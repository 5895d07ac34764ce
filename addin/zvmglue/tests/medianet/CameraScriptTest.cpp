// The Camera script class over the player's camera instances: what script reads of an unbound
// camera and of the synthetic device's, the mode width's rounding, the settings it stores, and the
// codec check.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "avcapture/SyntheticCamera.h"

namespace {

const char* kProperties =
    "import zorvel.media.Camera;\n"
    "var loose: Camera = new Camera();\n"
    "loose.setQuality(100, 50);\n"
    "trace('unbound', loose.width, loose.name, loose.muted, loose.activityLevel, loose.quality, loose.position);\n"
    "trace('class', Camera.isSupported, Camera.isCodecAvailable('vp6'), Camera.isCodecAvailable('video'),\n"
    "      Camera.isCodecAvailable('h264'));\n"
    "try { Camera.isCodecAvailable(null); } catch (e: TypeError) { trace('null codec', e.errorID); }\n"
    "var camera: Camera = Camera.getCamera();\n"
    "var widths: Array = [327, 328, 8];\n"
    "for (var i: int = 0; i < widths.length; i++) {\n"
    "    var w: int = widths[i];\n"
    "    camera.setMode(w, 240, 15);\n"
    "    trace('mode', w, camera.width);\n"
    "}\n"
    "camera.noiseSensitivity = 200;\n"
    "camera.bestQuality = -5;\n"
    "camera.spatialResampling = false;\n"
    "camera.setMotionLevel(30, 500);\n"
    "camera.setClipOffsets(1, 2, 3, 4);\n"
    "trace('settings', camera.noiseSensitivity, camera.bestQuality, camera.spatialResampling, camera.motionLevel,\n"
    "      camera.motionTimeout, camera.leftClip, camera.topClip, camera.rightClip, camera.bottomClip);\n"
    "trace('device', camera.position, camera.loopback, camera.activityLevel, camera.currentFPS);\n";

TEST(CameraScript, UnboundAndBoundCamerasTheModeWidthAndStoredSettings) {
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    ScriptRunOptions options;
    options.collectBetween = false;
    ScriptRun result = RunPrograms({kProperties}, options);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    // An instance that does not capture reads activity -1.
    const std::vector<std::string> expected{"unbound 0 null false 0 0 null",
                                            "class true true true false",
                                            "null codec 2007",
                                            "mode 327 320",
                                            "mode 328 336",
                                            "mode 8 16",
                                            "settings 200 -5 false 30 500 1 2 3 4",
                                            "device unknown false -1 0"};
    EXPECT_EQ(result.lines, expected);
}

}  // namespace
