#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"

using namespace mediasdk;

// A manifest loaded from a master text the fake source serves; dropped (periods first, as they
// hold a reference on it) at the end.
class ManifestFixture : public ::testing::Test {
protected:
    static kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
    static std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }
    static void drop(HLSManifest* m) {
        m->releasePeriods();
        m->releaseRef();
    }

    void TearDown() override {
        if (manifest != nullptr) drop(manifest);
        manifest = nullptr;
    }
    // Serves the text at url and parses a new manifest for it.
    int32_t loadMaster(const std::string& url, const std::string& text) {
        source.fetcher.serve(url, text);
        manifest = new HLSManifest(u8(url), nullptr, &source, false, nullptr);
        kernel::UTF8String body;
        return manifest->parseManifest(nullptr, true, nullptr, &body, 0);
    }

    FakeStreamSource source;
    HLSManifest* manifest = nullptr;
};
