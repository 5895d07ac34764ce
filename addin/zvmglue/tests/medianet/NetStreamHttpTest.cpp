// A stream on a connection to null plays files nginx serves on a free loopback port: the same
// play, frames and statuses as from local files, read as they download.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "NetStreamFrames.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace {

TEST(NetStreamHttp, AServedFilePlaysIntoAVideoAndSeeksToKeyFrames) {
    quenth::testpeers::TempDirectory www("netstream-http");
    // Slowly enough that playback starts long before the file has all arrived.
    quenth::testpeers::NginxFolderServer server("nginx-netstream", www.Path(), "limit_rate 16k;\n");
    QUENTH_START_PEER(server.Start());
    streamframes::PlayFilesIntoAVideoAndSeek(www.Path(), server.url("/"));
}

TEST(NetStreamHttp, AServedMp4FilePlaysIntoAVideoAndSeeksToKeyFrames) {
    quenth::testpeers::TempDirectory www("netstream-http-mp4");
    quenth::testpeers::NginxFolderServer server("nginx-netstream-mp4", www.Path(), "limit_rate 16k;\n");
    QUENTH_START_PEER(server.Start());
    streamframes::PlayFilesIntoAVideoAndSeek(www.Path(), server.url("/"), streamframes::Container::kMp4);
}

}  // namespace
