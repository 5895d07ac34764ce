#include "zmpconnector/testing/scriptedrtmpserver.h"

#include <map>

namespace conntest {

using namespace std::chrono_literals;

RtmpMessage Command(const std::string& name, double transaction, const Bytes& commandObject, const Bytes& values,
                    std::uint32_t streamId) {
  RtmpMessage message;
  message.type = 20;
  message.streamId = streamId;
  message.payload = Str(name) + Num(transaction) + (commandObject.empty() ? Null() : commandObject) + values;
  return message;
}

RtmpMessage ConnectResult(const std::string& code, double objectEncoding) {
  return Command("_result", 1, Obj({{"zmsVer", Str("ZMS/1,0,0,1")}, {"capabilities", Num(31)}}),
                 Obj({{"level", Str("status")}, {"code", Str(code)}, {"description", Str("Connection succeeded.")},
                      {"objectEncoding", Num(objectEncoding)}}));
}

ScriptedRtmpServer::ScriptedRtmpServer() : handler_(DefaultHandler()) {}

ScriptedRtmpServer::Handler ScriptedRtmpServer::DefaultHandler() {
  return [](const RtmpMessage& message, Session& session) {
    const std::string name = CommandName(message);
    if (name == "connect") {
      session.Send(ConnectResult("NetConnection.Connect.Success"));
    } else if (name == "createStream") {
      session.Send(Command("_result", TransactionId(message), {}, Num(1)));
    }
  };
}

void ScriptedRtmpServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void ScriptedRtmpServer::SetHandshake(Handshake handshake) {
  std::lock_guard<std::mutex> lock(mutex_);
  handshake_ = handshake;
}

bool ScriptedRtmpServer::WithSession(const std::function<void(Session&)>& action) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!session_) return false;
  action(*session_);
  return true;
}

std::vector<RtmpMessage> ScriptedRtmpServer::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<RtmpMessage> ScriptedRtmpServer::WaitFor(
    const std::function<bool(const std::vector<RtmpMessage>&)>& done, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return done(received_); });
  return received_;
}

namespace {

std::vector<RtmpMessage> Named(const std::vector<RtmpMessage>& messages, const std::string& name) {
  std::vector<RtmpMessage> out;
  for (auto& message : messages)
    if (CommandName(message) == name) out.push_back(message);
  return out;
}

}  // namespace

std::vector<RtmpMessage> ScriptedRtmpServer::Commands(const std::string& name) const {
  return Named(Received(), name);
}

std::vector<RtmpMessage> ScriptedRtmpServer::WaitForCommands(const std::string& name, std::size_t count,
                                                             std::chrono::milliseconds timeout) const {
  return Named(WaitFor([&](const std::vector<RtmpMessage>& all) { return Named(all, name).size() >= count; },
                       timeout),
               name);
}

bool ScriptedRtmpServer::Session::SendRaw(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  return socket_.SendAll(bytes, 5s);
}

bool ScriptedRtmpServer::Session::Send(const RtmpMessage& message) {
  constexpr std::size_t kChunk = 128;
  const std::uint8_t csid = message.type <= 6 ? 2 : (message.type == 8 || message.type == 9 ? 6 : 3);
  const bool extended = message.timestamp >= 0xFFFFFF;
  Bytes out;
  out.push_back(static_cast<char>(csid));  // fmt 0
  const std::uint32_t ts = extended ? 0xFFFFFF : message.timestamp;
  out += U32(ts).substr(1);
  out += U32(static_cast<std::uint32_t>(message.payload.size())).substr(1);
  out.push_back(static_cast<char>(message.type));
  const std::uint32_t sid = message.streamId;  // little-endian
  out += Bytes{static_cast<char>(sid & 0xFF), static_cast<char>((sid >> 8) & 0xFF), static_cast<char>((sid >> 16) & 0xFF),
               static_cast<char>(sid >> 24)};
  if (extended) out += U32(message.timestamp);
  for (std::size_t offset = 0; offset < message.payload.size() || offset == 0; offset += kChunk) {
    if (offset != 0) {
      out.push_back(static_cast<char>(0xC0 | csid));
      if (extended) out += U32(message.timestamp);
    }
    out += message.payload.substr(offset, kChunk);
    if (message.payload.empty()) break;
  }
  return SendRaw(out);
}

namespace {

// Reassembles the client's chunk stream. Returns false when the stream is malformed.
class ChunkReader {
 public:
  // Consumes what it can of `buffer`; complete messages go to `out`.
  bool Feed(Bytes& buffer, std::vector<RtmpMessage>& out) {
    for (;;) {
      std::size_t pos = 0;
      if (buffer.size() < 1) return true;
      const auto b0 = static_cast<unsigned char>(buffer[0]);
      const unsigned fmt = b0 >> 6;
      unsigned csid = b0 & 0x3F;
      pos = 1;
      if (csid == 0) {
        if (buffer.size() < 2) return true;
        csid = 64 + static_cast<unsigned char>(buffer[1]);
        pos = 2;
      } else if (csid == 1) {
        if (buffer.size() < 3) return true;
        csid = 64 + static_cast<unsigned char>(buffer[1]) + 256 * static_cast<unsigned char>(buffer[2]);
        pos = 3;
      }
      const std::size_t headerSize[] = {11, 7, 3, 0};
      if (buffer.size() < pos + headerSize[fmt]) return true;
      State& state = states_[csid];
      const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[i])); };
      std::uint32_t tsField = state.lastTsField;
      if (fmt <= 2) tsField = (at(pos) << 16) | (at(pos + 1) << 8) | at(pos + 2);
      if (fmt <= 1) {
        state.length = (at(pos + 3) << 16) | (at(pos + 4) << 8) | at(pos + 5);
        state.type = static_cast<std::uint8_t>(at(pos + 6));
      }
      if (fmt == 0) state.streamId = at(pos + 7) | (at(pos + 8) << 8) | (at(pos + 9) << 16) | (at(pos + 10) << 24);
      pos += headerSize[fmt];
      const bool extended = tsField == 0xFFFFFF;
      std::uint32_t ts = tsField;
      if (extended) {
        if (buffer.size() < pos + 4) return true;
        ts = (at(pos) << 24) | (at(pos + 1) << 16) | (at(pos + 2) << 8) | at(pos + 3);
        pos += 4;
      }
      const bool starting = state.partial.empty() && !state.inProgress;
      const std::size_t want = std::min<std::size_t>(chunkSize_, state.length - state.partial.size());
      if (buffer.size() < pos + want) return true;
      if (starting) {
        if (fmt == 0) {
          state.timestamp = ts;
        } else if (fmt <= 2) {
          state.timestamp += ts;
        } else if (!state.inProgress) {
          state.timestamp += state.lastDelta;
        }
        if (fmt == 1 || fmt == 2) state.lastDelta = ts;
        if (fmt == 0) state.lastDelta = 0;
      }
      state.lastTsField = tsField;
      state.partial += buffer.substr(pos, want);
      state.inProgress = true;
      buffer.erase(0, pos + want);
      if (state.partial.size() >= state.length) {
        RtmpMessage message{state.type, state.streamId, state.timestamp, std::move(state.partial)};
        state.partial.clear();
        state.inProgress = false;
        if (message.type == 1 && message.payload.size() >= 4) {
          chunkSize_ = ((static_cast<unsigned char>(message.payload[0]) & 0x7F) << 24) |
                       (static_cast<unsigned char>(message.payload[1]) << 16) |
                       (static_cast<unsigned char>(message.payload[2]) << 8) |
                       static_cast<unsigned char>(message.payload[3]);
          if (chunkSize_ == 0) return false;
        }
        out.push_back(std::move(message));
      }
    }
  }

 private:
  struct State {
    std::uint32_t timestamp = 0;
    std::uint32_t lastDelta = 0;
    std::uint32_t lastTsField = 0;
    std::uint32_t length = 0;
    std::uint8_t type = 0;
    std::uint32_t streamId = 0;
    Bytes partial;
    bool inProgress = false;
  };
  std::map<unsigned, State> states_;
  std::size_t chunkSize_ = 128;
};

}  // namespace

void ScriptedRtmpServer::Serve(quenth::testpeers::LoopbackSocket& connection) {
  // Handshake: C0 C1 in, S0 S1 S2 out, C2 in. S1 carries version 0, so no digest is expected.
  Handshake handshake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handshake = handshake_;
  }
  Bytes c0c1 = connection.ReceiveExactly(1537, 5s);
  if (c0c1.size() != 1537) return;
  Bytes s0s1s2(1, static_cast<char>(handshake.version));
  s0s1s2 += Bytes(1536, '\x00');
  for (std::size_t i = 8; i < 1537; ++i) s0s1s2[i] = static_cast<char>(i * 7);
  if (handshake.stopAfterS1) {
    if (!connection.SendAll(s0s1s2, 5s)) return;
    std::string ignored;
    while (!Stopping() && connection.Read(ignored, 20ms) != quenth::testpeers::LoopbackSocket::ReadStatus::kClosed) {
    }
    connection.Close();
    return;
  }
  s0s1s2 += c0c1.substr(1);
  if (!connection.SendAll(s0s1s2, 5s)) return;
  if (connection.ReceiveExactly(1536, 5s).size() != 1536) return;

  Session session(connection);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = &session;
  }
  ChunkReader reader;
  Bytes pending;
  while (!Stopping() && !session.Dropped()) {
    std::string chunk;
    const auto status = connection.Read(chunk, 20ms);
    if (status == quenth::testpeers::LoopbackSocket::ReadStatus::kClosed) break;
    if (status != quenth::testpeers::LoopbackSocket::ReadStatus::kData) continue;
    pending += chunk;
    std::vector<RtmpMessage> messages;
    if (!reader.Feed(pending, messages)) break;
    for (auto& message : messages) {
      Handler handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(message);
        handler = handler_;
      }
      changed_.notify_all();
      if (handler) handler(message, session);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = nullptr;
  }
  connection.Close();
}

}  // namespace conntest
