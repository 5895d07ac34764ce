// Publishes the audio and video tags of an FLV file to an RTMP server through a channel, as
// fast as the connection takes them (--max) or at their own pace like ffmpeg -re (default),
// and prints MB/s and CPU seconds per MB for the comparison script.
//
//   bench_publish <flv file> <rtmp://host:port/app> <stream name> [--max] [--copy]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "zmpcommon/logger.h"
#include "zmpcore/testing/channelclient.h"
#include "zmpcore/testing/flvfile.h"

using namespace zmp;

namespace {

using Clock = std::chrono::steady_clock;

struct Tag {
  EMessageType type;
  unsigned timestamp;
  std::shared_ptr<IByteBuffer> payload;
};

// The file's audio and video tags as payloads. Each payload is a shared block over the mapped
// file, which the blocks keep mapped: the bytes go from the page cache to the socket without a
// copy in between. With `copy` each payload is copied out of the mapping into a buffer of its
// own instead, as ffmpeg copies each packet out of its read buffer.
std::vector<Tag> ReadFlv(const std::string& path, bool copy) {
  auto file = std::make_shared<const coreit::FlvFile>(path);
  std::vector<Tag> tags;
  tags.reserve(file->tags().size());
  for (const auto& tag : file->tags()) {
    if ((tag.type != 8 && tag.type != 9) || tag.payload.empty()) continue;
    const auto size = static_cast<unsigned>(tag.payload.size());
    std::shared_ptr<IByteBuffer> payload;
    if (copy) {
      payload = IByteBuffer::Create(size, nullptr);
      payload->CopyFrom(tag.payload.data(), size);
    } else {
      auto shared = std::make_shared<ByteBuffer>();
      // The mapping is read-only: the library only reads the payloads it sends.
      shared->AppendShared(const_cast<std::byte*>(tag.payload.data()), size, file);
      payload = std::move(shared);
    }
    tags.push_back({static_cast<EMessageType>(tag.type), tag.timestamp, std::move(payload)});
  }
  return tags;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <flv file> <rtmp url of the application> <stream name> [--max] [--copy]\n",
                 argv[0]);
    return 2;
  }
  NsCommon::LoggerCfg::setLogLevel(0);
  bool max = false;
  bool copy = false;
  for (int i = 4; i < argc; ++i) {
    max = max || std::string(argv[i]) == "--max";
    copy = copy || std::string(argv[i]) == "--copy";
  }
  const auto tags = ReadFlv(argv[1], copy);
  if (tags.empty()) {
    std::fprintf(stderr, "no audio or video tags in %s\n", argv[1]);
    return 1;
  }
  std::uint64_t bytes = 0;
  for (const auto& tag : tags) bytes += tag.payload ? tag.payload->Size() : 0;

  const std::string url = argv[2];
  const std::string app = url.substr(url.rfind('/') + 1);
  auto client = coreit::ChannelClient::Create();
  if (!client->Connect(url) || !client->WaitForEvent(EEventId::kEventId_ChannelConnected) ||
      !client->ConnectApp(app, url)) {
    std::fprintf(stderr, "could not connect to %s\n", url.c_str());
    return 1;
  }
  const unsigned stream = client->CreateStream();
  if (stream == 0 || !client->Publish(stream, argv[3])) {
    std::fprintf(stderr, "could not publish\n");
    return 1;
  }

  const double cpuStart = CpuSeconds();
  const auto start = Clock::now();
  for (const auto& tag : tags) {
    if (!max) std::this_thread::sleep_until(start + std::chrono::milliseconds(tag.timestamp - tags.front().timestamp));
    client->SendMedia(stream, tag.type, tag.timestamp, tag.payload);
  }
  // Sent once the queues have drained.
  auto* scheduler = client->channel()->Stack()->getScheduler();
  while (scheduler->GetMessageQueueLength() != 0 && client->channel()->IsAlive())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!client->channel()->IsAlive()) {
    std::fprintf(stderr, "the connection was lost while publishing\n");
    return 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuStart;
  const double megabytes = static_cast<double>(bytes) / 1e6;
  std::printf("quenth %s%s: %.1f MB in %.3f s: %.2f MB/s, cpu %.3f s, %.4f cpu-s/MB\n", max ? "max" : "paced",
              copy ? " copied" : "",
              megabytes, seconds, megabytes / seconds, cpu, cpu / megabytes);
  client->Close(false);
  return 0;
}
