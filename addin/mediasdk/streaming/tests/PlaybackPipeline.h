#pragma once
// The whole playback path the end-to-end tests drive: a streamer whose sink is a presenter that
// decodes through the engine's threaded decoder into the null outputs, with both components'
// listeners recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "PresenterEvents.h"
#include "StreamerDoubles.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"

using namespace mediasdk;

class PlaybackPipelineTest : public ::testing::Test {
protected:
    void buildPipeline() {
        installPlaybackComponents();
        engine = MediaEngine::instance();
        streamer = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
        ASSERT_NE(streamer, nullptr);
        streamer->addListener(&streamerEvents);
        presenter = new Presenter(engine);
        presenter->addListener(&events);
        presenter->setVideoOutput(&video);
        presenter->setAudioOutput(&audio);
        video.setPlayedTimeSource([this] { return audio.playedTime(); });
        streamer->setSink(presenter);
    }
    // What both components heard is printed when the test failed.
    void TearDown() override {
        if (HasFailure() && presenter != nullptr) {
            std::printf("events: %s\nshown %zu, audio frames pulled %lld\n", events.all().c_str(),
                        video.frames().size(), static_cast<long long>(audio.framesPulled()));
            for (const std::string& d : streamerEvents.downloadsCopy()) std::printf("download %s\n", d.c_str());
            for (const auto& st : streamerEvents.statusCopy())
                std::printf("status %d %s fatal %d\n", st.code, st.detail.c_str(), int(st.fatal));
        }
        if (streamer != nullptr) {
            streamer->setSink(nullptr);
            engine->destroyComponent(streamer);
        }
        delete presenter;
        if (engine != nullptr) engine->release();
    }

    MediaEngine* engine = nullptr;
    HTTPStreamer* streamer = nullptr;
    Presenter* presenter = nullptr;
    RecordingListener streamerEvents;
    PlayEvents events;
    NullVideoOutput video;
    NullAudioOutput audio;
};
