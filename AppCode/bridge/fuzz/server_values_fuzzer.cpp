// Argument bytes as a server could send them, through every way they become a page event: a
// server's call, a call result, a shared object's message and its sync report. The events must
// be writable JSON no larger than the conversion budget allows, however the values reference
// each other.

#include "bridge/AmfJsonUtils.h"
#include "bridge/ResultObserver.h"
#include "bridge/RtmpConnectionHandler.h"
#include "bridge/RtmpSharedObjectHandler.h"
#include "bridge/testing/RecordingMeetingConn.h"
#include "zmpcommon/bytebuffer.h"

#include <json/json.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace zmp;

namespace {
constexpr std::size_t kMaxInput = 256 * 1024;
// What one value of the budget may write at most: a number's digits or a name's escaped bytes,
// with the punctuation around them.
constexpr std::size_t kTextPerBudgetUnit = 40;
constexpr std::size_t kEventOverhead = 4096;

std::shared_ptr<IByteBuffer> Buffer(const std::uint8_t* data, std::size_t size) {
  auto buffer = IByteBuffer::Create(static_cast<unsigned>(size), nullptr);
  if (size != 0) buffer->CopyFrom(reinterpret_cast<const std::byte*>(data), static_cast<unsigned>(size));
  return buffer;
}

std::string Text(const Json::Value& event) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, event);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  CRecordingMeetingConn page;
  CRtmpConnectionHandler handler(&page);
  handler.onCommand(nullptr, "call", Buffer(data, size), std::shared_ptr<IResultObserver>());
  CResultObserver observer("fuzz", &handler);
  observer.OnResult(kCommandResponse_Result, Buffer(data, size));
  auto sharedObject = std::make_shared<CSharedObjectHandler>("so", false, nullptr, &handler);
  sharedObject->onData("message", Buffer(data, size));
  // The first half as one slot's value, the rest as another's.
  auto changes = std::make_shared<TSyncInfoList>();
  changes->push_back(std::make_shared<SyncInfo>("change", "a", Buffer(data, size / 2)));
  changes->push_back(std::make_shared<SyncInfo>("change", "b", Buffer(data + size / 2, size - size / 2)));
  sharedObject->onSync(changes);

  const std::size_t budget = std::min(CAmfJsonUtils::kMaxValueBudget,
                                      CAmfJsonUtils::kValueBudgetBase + CAmfJsonUtils::kValueBudgetPerInputByte * size);
  for (const auto& event : page.events()) {
    // Each event carries at most two conversions (a sync report's two slots).
    if (Text(event).size() > kEventOverhead + 2 * kTextPerBudgetUnit * budget) __builtin_trap();
  }
  return 0;
}
