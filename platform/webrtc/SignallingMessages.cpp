#include "webrtc/SignallingMessages.h"

#include <json/json.h>

#include <memory>

namespace webrtc::signalling {
namespace {

std::string write(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

Json::Value request(const char* type, std::uint64_t id) {
  Json::Value value(Json::objectValue);
  value["type"] = type;
  value["id"] = Json::UInt64(id);
  return value;
}

// Reads one object member; false (with the error) when it is missing or of the wrong kind.
class Reader {
 public:
  explicit Reader(const Json::Value& root) : root_(root) {}
  bool text(const char* key, std::string& out) {
    const Json::Value& v = root_[key];
    if (!v.isString()) return fail(std::string("\"") + key + "\" is not a string");
    const char* begin = nullptr;
    const char* end = nullptr;
    v.getString(&begin, &end);
    if (static_cast<std::size_t>(end - begin) > kMaxFieldBytes) return fail(std::string("\"") + key + "\" is too long");
    out.assign(begin, end);
    return true;
  }
  bool id(std::uint64_t& out) {
    const Json::Value& v = root_["id"];
    if (!v.isUInt64()) return fail("\"id\" is not an unsigned integer");
    out = v.asUInt64();
    return true;
  }
  bool channels(std::vector<std::string>& out) {
    const Json::Value& v = root_["channels"];
    if (!v.isArray()) return fail("\"channels\" is not an array");
    if (v.size() > kMaxChannels) return fail("too many channels");
    for (const auto& channel : v) {
      if (!channel.isObject() || !channel["id"].isString()) return fail("a channel has no \"id\"");
      std::string id = channel["id"].asString();
      if (id.empty() || id.size() > kMaxFieldBytes) return fail("a channel id is empty or too long");
      out.push_back(std::move(id));
    }
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string error) {
    error_ = std::move(error);
    return false;
  }
  const Json::Value& root_;
  std::string error_;
};

ParseResult failed(std::string error) { return {std::nullopt, std::move(error)}; }

template <typename T>
ParseResult done(Reader& reader, bool ok, T&& message) {
  if (!ok) return failed(reader.error());
  return {Incoming(std::forward<T>(message)), {}};
}

}  // namespace

std::string toJson(const RegisterRequest& m) {
  Json::Value v = request("register", m.id);
  v["applicationId"] = m.applicationId;
  v["userId"] = m.userId;
  v["deviceId"] = m.deviceId;
  v["clientId"] = m.clientId;
  v["alias"] = m.alias;
  v["token"] = m.token;
  return write(v);
}

std::string toJson(const UnregisterRequest& m) { return write(request("unregister", m.id)); }

std::string toJson(const OpenUpstreamRequest& m) {
  Json::Value v = request("openUpstream", m.id);
  v["channelId"] = m.channelId;
  v["connectionId"] = m.connectionId;
  v["mediaId"] = m.mediaId;
  v["sdp"] = m.sdp;
  return write(v);
}

std::string toJson(const CloseUpstreamRequest& m) {
  Json::Value v = request("closeUpstream", m.id);
  v["connectionId"] = m.connectionId;
  return write(v);
}

ParseResult parse(std::string_view text) {
  if (text.size() > kMaxMessageBytes) return failed("message too long");
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 32;
  builder["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return failed("not JSON: " + errors);
  } catch (const std::exception& e) {  // JsonCpp throws past its nesting limit
    return failed(std::string("not JSON: ") + e.what());
  }
  if (!root.isObject()) return failed("not a JSON object");
  if (!root["type"].isString()) return failed("no \"type\"");
  const std::string type = root["type"].asString();
  Reader r(root);
  if (type == "registered") {
    Registered m;
    bool ok = r.id(m.id) && r.channels(m.channels);
    return done(r, ok, std::move(m));
  }
  if (type == "unregistered") {
    Unregistered m;
    bool ok = r.id(m.id);
    return done(r, ok, std::move(m));
  }
  if (type == "answer") {
    Answer m;
    bool ok = r.id(m.id) && r.text("connectionId", m.connectionId) && r.text("sdp", m.sdp);
    return done(r, ok, std::move(m));
  }
  if (type == "upstreamClosed") {
    if (root.isMember("id")) {
      UpstreamClosedReply m;
      bool ok = r.id(m.id) && r.text("connectionId", m.connectionId);
      return done(r, ok, std::move(m));
    }
    UpstreamClosedEvent m;
    bool ok = r.text("connectionId", m.connectionId);
    return done(r, ok, std::move(m));
  }
  if (type == "error") {
    ErrorReply m;
    bool ok = r.id(m.id) && r.text("description", m.description);
    return done(r, ok, std::move(m));
  }
  if (type == "unregisteredByServer") {
    UnregisteredEvent m;
    bool ok = !root.isMember("reason") || r.text("reason", m.reason);
    return done(r, ok, std::move(m));
  }
  return failed("unknown type");
}

}  // namespace webrtc::signalling
