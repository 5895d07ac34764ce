#include "products/player/QuenthAddIn/AddinInstalls.h"

#include <cstdarg>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/TextFieldObject/TextFieldObject.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdoactions/NativeClipboard.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "mediasdk/codec/avdecoders/AudioDecoderComponent.h"
#include "mediasdk/codec/avdecoders/SoftwareH264Decoder.h"
#include "mediasdk/codec/paramsets/H264ParameterSetParser.h"
#include "mediasdk/codec/paramsets/HEVCParameterSetParser.h"
#include "mediasdk/codec/ratestretch/AudioRateProcessor.h"
#include "mediasdk/demux/FormatDetectDemuxer.h"
#include "mediasdk/engine/decoding/ThreadedDecoder.h"
#include "mediasdk/net/HTTPSource.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/standin/PeriodManagerStandIn.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/Context3DSwift.h"
#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"
#include "platform/osx/device/MacDevice.h"
#include "platform/osx/opengl/OpenGLStage3DSurface.h"
#include "platform/osx/sound/MacSoundMix.h"
#include "platformplayer/dialogs/FileDialogs.h"
#include "platformplayer/offline/MacOfflineRecorder.h"
#include "platformplayer/offline/MicrophoneAacInstall.h"
#include "platformplayer/window/MacWindow.h"
#include "platformplayer/window/PlayerWindowInput.h"
#include "products/player/QuenthAddIn/DeviceTextHost.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display3D/Context3DSource.h"
#include "zvmglue/mediasdk/MixerAudioOutput.h"

namespace {

void LockRecordedWindow(CorePlayer* player, int32_t width, int32_t height) {
    View* view = player->GetView();
    if (auto* window = dynamic_cast<MacWindow*>(view != nullptr ? view->GetPlatformWindow() : nullptr))
        window->LockContentSize(width, height);
}

}  // namespace

namespace {

// libavcodec's lines (an encoder's statistics, a decoder's complaints) are the runtime's trace,
// not the user's.
void AvLogToTrace(void* context, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    char line[1024];
    int prefix = 1;
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(context, level, format, copy, line, sizeof line, &prefix);
    va_end(copy);
    PlayerTrace("%s", line);
}

}  // namespace

void InstallAddinLibraries() {
    av_log_set_callback(&AvLogToTrace);
    // What the player, the core's factories and the display list reach of the libraries above them
    // and of the script host (the core's own hooks, InstallCorePlayerHooks, among them).
    InstallScriptHostHooks();
    // Display lists find what lies under a point by the shapes drawn, not by character bounds.
    DisplayHitTest::Install();
    InstallMacSoundMix();
    InstallTextClasses();
    InstallTextFieldMembers();
    InstallFieldClipboard();
    MacDevice::InstallFontLister();
    // Fields, text lines and static text of device fonts draw with the platform's text device.
    InstallDeviceTextHost();
    InstallPlayerWindowInput();
    InstallOfflineRecorderHooks();
    InstallMicrophoneAacEncoder();
    // The recorder asks for its output in the player's save panel and fixes the window it records.
    OfflineRecorder::s_hooks.savePanel = &MacFileDialogs::RunSavePanel;
    OfflineRecorder::s_hooks.lockWindowSize = &LockRecordedWindow;
    // A recording that fails says why to the user, not only to the movie.
    OfflineRecorder::s_hooks.reportFailure = [](const std::string& reason) {
        std::fprintf(stderr, "velnorquenthaddin: the recording failed: %s\n", reason.c_str());
    };
    OfflineRecorder::s_hooks.reportRefusedPath = [](const std::string& path, const std::string& reason) {
        // The movie's text reaches the terminal without its control characters.
        std::string shown = path;
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        std::fprintf(stderr, "velnorquenthaddin: the recording cannot go to \"%s\": %s\n", shown.c_str(),
                     reason.c_str());
    };
    // The SDK root makes tag decoders, resolvers and generators through the signalling library.
    mediasdk::installSignallingFactories();
    // What a script media player's playback from an HTTP server goes through: streamer, source,
    // demuxers, period manager, decoders and presenter; it sounds on the mixer of the player
    // whose view shows it.
    mediasdk::HTTPStreamer::install();
    mediasdk::HTTPSource::install();
    mediasdk::FormatDetectDemuxer::installComponents();
    mediasdk::installPeriodStandIns();
    mediasdk::ThreadedDecoder::install();
    // The engine measures a stream's pictures with these before it lets a format play.
    mediasdk::H264ParameterSetParser::install();
    mediasdk::HEVCParameterSetParser::install();
    mediasdk::SoftwareH264Decoder::install();
    mediasdk::AudioDecoderComponent::install();
    mediasdk::Presenter::install();
    // An AVStream's play speed: the sound stretched with its pitch kept.
    mediasdk::AudioRateProcessor::install();
    InstallMediaPlayerSound();
    SetContext3DSource(&NewHeadlessContext3DOpenGL);
    // A Stage3D layer's context: on the view's GL compositor when it has one.
    SetStage3DContextFactory(&CreateContext3DOpenGL);
    // Without a hardware context, a layer draws on the CPU.
    SetStage3DSoftwareFactory(&NewContext3DSwift);
}
