#pragma once
// A streamer made by the engine over the scripted neighbours, with a recording listener and sink.
#include <gtest/gtest.h>

#include "StreamerDoubles.h"
#include "mediasdk/streaming/HTTPStreamer.h"

using namespace mediasdk;

class StreamerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        installStreamerDoubles();
        periodScript().reset();
        engine = MediaEngine::instance();
        streamer = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
        streamer->addListener(&listener);
    }
    void TearDown() override {
        engine->destroyComponent(streamer);
        engine->release();
    }

    MediaEngine* engine = nullptr;
    HTTPStreamer* streamer = nullptr;
    RecordingListener listener;
    RecordingSink sink;
};
