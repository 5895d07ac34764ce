// Page commands as JSON text, as the meeting page could send them: parsed, handed to a connection
// handler, and the call parameters they carry encoded for the server and read back as the page
// event a server would cause with them. Nothing may crash, throw out or grow without bound.
// A "connect" is kept but its URL emptied, so that no input reaches the network.

#include "bridge/AmfJsonUtils.h"
#include "bridge/IConnectionHandler.h"
#include "bridge/RtmpConnectionHandler.h"
#include "bridge/testing/RecordingMeetingConn.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace zmp;

namespace {
constexpr std::size_t kMaxInput = 64 * 1024;

std::string Text(const Json::Value& event) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, event);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const char* begin = reinterpret_cast<const char*>(data);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value command;
  std::string errors;
  try {
    // JsonCpp refuses nesting beyond its stack limit by throwing.
    if (!reader->parse(begin, begin + size, &command, &errors)) return 0;
  } catch (const Json::Exception&) {
    return 0;
  }
  if (command.isObject() && command["method"] == "connect") command["url"] = "";

  CRecordingMeetingConn page;
  CRtmpConnectionHandler handler(&page);
  const Json::Value copy = command;
  handler.handleCommand(std::move(command));

  auto arguments = CAmfJsonUtils::serializeNCCallParamsToByteBuffer("params", copy);
  if (!arguments) __builtin_trap();
  handler.onCommand(nullptr, "echo", std::move(arguments), std::shared_ptr<IResultObserver>());
  for (const auto& event : page.events()) {
    if (Text(event).empty()) __builtin_trap();
  }
  return 0;
}
