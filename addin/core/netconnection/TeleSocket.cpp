#include "core/netconnection/TeleSocket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/sharedobject/SolValue.h"
#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"
#include "zmpcommon/bytebuffer.h"
#include "zmpcore/imessage.h"

namespace {

// A stream delivers its due data messages this many times per pump pass at most.
constexpr int kDataMessagesPerPass = 16;
constexpr const char* kConnectSuccess = "NetConnection.Connect.Success";
constexpr uint16_t kRtmfpDefaultPort = 1935;
// The object encoding of AMF3.
constexpr uint32_t kAmf3Encoding = 3;

std::shared_ptr<zmp::IByteBuffer> ToBuffer(const uint8_t* bytes, size_t length) {
    auto buffer = zmp::IByteBuffer::Create(unsigned(length));
    if (length) buffer->CopyFrom(reinterpret_cast<const std::byte*>(bytes), unsigned(length));
    return buffer;
}

// The connect command of an RTMFP connection to a server (AMF0, transaction 1): the values an
// RTMP connect carries, "app" being the URL's path without its trailing slashes.
std::vector<uint8_t> RtmfpConnectCommand(const std::string& url, uint32_t objectEncoding) {
    std::string app;
    const size_t path = url.size() > 8 ? url.find('/', 8) : std::string::npos;
    if (path != std::string::npos) app = url.substr(path + 1);
    while (!app.empty() && app.back() == '/') app.pop_back();
    auto object = SolValue::Object();
    const auto add = [&](const char* key, std::shared_ptr<SolValue> value) {
        object->members.emplace_back(key, std::move(value));
    };
    add("app", SolValue::String(app));
    add("tcUrl", SolValue::String(url));
    add("type", SolValue::String("nonprivate"));
    add("audioCodecs", SolValue::Number(261631));
    add("videoCodecs", SolValue::Number(1023));
    add("dwzUrl", SolValue::String(""));
    add("objectEncoding", SolValue::Number(objectEncoding >= kAmf3Encoding ? kAmf3Encoding : 0));
    add("capabilities", SolValue::Number(239));
    add("videoFunction", SolValue::Number(1));
    add("zorvelVer", SolValue::String(""));
    std::vector<uint8_t> bytes;
    SolAmf0Writer writer(&bytes);
    writer.PutValue(SolValue::String("connect"));
    writer.PutValue(SolValue::Number(1));
    writer.PutValue(object);
    return bytes;
}

// A text member of an AMF0 object, empty without one.
std::string TextMember(const SolValue& object, const char* key) {
    for (const auto& [name, value] : object.members) {
        if (name == key && value && value->marker == SolValue::kString) return value->text;
    }
    return {};
}

uint32_t ReadBig32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

std::vector<uint8_t> FromBuffer(const std::shared_ptr<zmp::IByteBuffer>& buffer) {
    std::vector<uint8_t> bytes(buffer ? buffer->Size() : 0);
    if (!bytes.empty()) buffer->CopyTo(reinterpret_cast<std::byte*>(bytes.data()), unsigned(bytes.size()));
    return bytes;
}

// A command's payload without the AMF3 marker byte: its name and its arguments after the
// transaction id and the command object, re-encoded for the library, which adds those two itself.
// The command's name and its arguments after the transaction id and command object; the id
// in `transaction` when asked for.
bool SplitCommand(const TCMessage* message, std::string* name, std::vector<uint8_t>* arguments,
                  double* transaction = nullptr) {
    const uint8_t* payload = message->Payload();
    uint32_t length = message->Length();
    if (message->Type() == TCMessage::kTypeCommandAmf3) {
        if (length == 0 || payload[0] != 0) return false;
        ++payload;
        --length;
    }
    StreamValues values;
    NetStream::DecodeValues(payload, length, NetStream::kMaxMessageValues, &values);
    if (values.empty() || !values[0] || values[0]->marker != SolValue::kString) return false;
    *name = values[0]->text;
    if (transaction) {
        *transaction = values.size() > 1 && values[1] && values[1]->marker == SolValue::kNumber ? values[1]->number : 0;
    }
    arguments->clear();
    for (size_t i = 3; i < values.size(); ++i) {
        SolAmf0Writer writer(arguments);
        writer.PutValue(values[i] ? values[i] : SolValue::Of(SolValue::kNull));
    }
    return true;
}

// The AMF0 name of a data message followed by its values as the library hands them over.
std::vector<uint8_t> DataPayload(std::string_view name, const std::shared_ptr<zmp::IByteBuffer>& values) {
    std::vector<uint8_t> bytes;
    SolAmf0Writer writer(&bytes);
    writer.PutValue(SolValue::String(std::string(name)));
    std::vector<uint8_t> rest = FromBuffer(values);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

StreamValue InfoObject(std::string_view level, std::string_view code, std::string_view description,
                       std::string_view details) {
    auto info = SolValue::Object();
    info->members.emplace_back("level", SolValue::String(std::string(level)));
    info->members.emplace_back("code", SolValue::String(std::string(code)));
    if (!description.empty()) info->members.emplace_back("description", SolValue::String(std::string(description)));
    if (!details.empty()) info->members.emplace_back("details", SolValue::String(std::string(details)));
    return info;
}

// What a call that cannot reach the server hears: the command object's null, then the failure.
std::shared_ptr<zmp::IByteBuffer> CallFailedValues() {
    std::vector<uint8_t> bytes;
    SolAmf0Writer writer(&bytes);
    writer.PutValue(SolValue::Of(SolValue::kNull));
    writer.PutValue(TeleSocket::CallFailedInfo());
    return ToBuffer(bytes.data(), bytes.size());
}

bool Remove(PtrArray<NetStream>* list, NetStream* stream) {
    for (uint32_t i = 0; i < list->Count(); ++i) {
        if (list->Get(i) == stream) {
            list->Remove(i);
            return true;
        }
    }
    return false;
}

// The largest whole number a double holds exactly.
constexpr double kLargestCallId = 9007199254740992.0;

}  // namespace

// One stream on the connection. `lock` guards `stream` (none once the stream has left), the
// commands held until the server gives the stream its id, and the last received time.
struct TeleSocket::Binding : std::enable_shared_from_this<TeleSocket::Binding> {
    // Held while the stream's send queue is drained, so that its media go out in order.
    std::mutex sendLock;
    std::mutex lock;
    NetStream* stream = nullptr;
    std::shared_ptr<zmp::INetStream> netStream;
    std::shared_ptr<StreamSink> sink;
    std::vector<TCMessage*> held;
    bool ready = false;
    uint32_t lastTime = 0;
    // The stream's items waiting in the inbox. While there are any, received messages wait there
    // too: a message the server sent after a "stream begin" or a status must not reach the stream
    // before them.
    int32_t waitingItems = 0;
    // Over RTMFP: the stream's flows (the connection's loop alone touches them once made), and
    // whether the connection made the stream itself for a flow a peer opened.
    std::unique_ptr<TeleStreamFlows> flows;
    bool owned = false;
};

// What the library tells one stream, on its callback thread.
class TeleSocket::StreamSink : public zmp::INetStreamSink {
public:
    StreamSink(TeleSocket* socket, std::weak_ptr<Binding> binding) : m_socket(socket), m_binding(std::move(binding)) {}

    void onStatus(zmp::INetStream* netStream, std::string_view code, std::string_view level,
                  std::string_view description, std::string_view details) override {
        auto binding = m_binding.lock();
        if (!binding) return;
        Inbound item;
        item.binding = binding;
        // The library's own word that the server created the message stream.
        if (code == "Success" && description == "StreamCreated") {
            item.created = true;
            item.streamId = netStream->GetId();
            m_socket->Post(std::move(item));
            return;
        }
        const StreamValues values{SolValue::String("onStatus"), SolValue::Number(0), SolValue::Of(SolValue::kNull),
                                  InfoObject(level, code, description, details)};
        std::vector<uint8_t> bytes;
        for (const auto& value : values) SolAmf0Writer(&bytes).PutValue(value);
        item.command =
            TCMessage::Create(TCMessage::kTypeCommand, 0, netStream->GetId(), bytes.data(), uint32_t(bytes.size()));
        if (item.command) m_socket->Post(std::move(item));
    }
    void onUserControl(zmp::INetStream*, std::uint16_t event, std::shared_ptr<zmp::IByteBuffer>) override {
        auto binding = m_binding.lock();
        if (!binding) return;
        Inbound item;
        item.binding = binding;
        item.userControl = event;
        m_socket->Post(std::move(item));
    }
    void onPlayStatus(zmp::INetStream* netStream, std::string code, std::string level) override {
        std::vector<uint8_t> bytes;
        SolAmf0Writer writer(&bytes);
        writer.PutValue(SolValue::String("onPlayStatus"));
        writer.PutValue(InfoObject(level, code, {}, {}));
        Deliver(netStream, TCMessage::kTypeData, bytes, nullptr);
    }
    void onData(zmp::INetStream* netStream, std::string_view name, std::shared_ptr<zmp::IByteBuffer> values) override {
        Deliver(netStream, TCMessage::kTypeData, DataPayload(name, values), nullptr);
    }
    void onMessage(zmp::INetStream* netStream, zmp::TStreamTime timestamp, zmp::EMessageType type,
                   std::shared_ptr<zmp::IByteBuffer> payload) override {
        const uint32_t time = uint32_t(timestamp.count());
        Deliver(netStream, uint8_t(type), FromBuffer(payload), &time);
    }

private:
    // Data messages carry no time of their own here: they take the time of the last media
    // message, which is where the server put them in the stream.
    void Deliver(zmp::INetStream* netStream, uint8_t type, const std::vector<uint8_t>& bytes, const uint32_t* time) {
        auto binding = m_binding.lock();
        if (!binding) return;
        if (bytes.size() > TCMessage::kMaxLength) return;
        std::lock_guard<std::mutex> hold(binding->lock);
        if (time) binding->lastTime = *time;
        TCMessage* message =
            TCMessage::Create(type, binding->lastTime, netStream->GetId(), bytes.data(), uint32_t(bytes.size()));
        if (!message) return;
        if (binding->waitingItems == 0) {
            m_socket->Intake(*binding, message);
            return;
        }
        Inbound item;
        item.binding = binding;
        item.command = message;
        item.received = true;
        ++binding->waitingItems;
        m_socket->Post(std::move(item));
    }

    TeleSocket* m_socket;
    std::weak_ptr<Binding> m_binding;
};

// What the library tells the connection, on its callback thread: its status events wait for the
// pump; the server's calls on the client are not taken.
class TeleSocket::ConnectionSink : public zmp::INetConnectionSink {
public:
    explicit ConnectionSink(TeleSocket* socket) : m_socket(socket) {}
    void onStatus(const zmp::INetConnection*, zmp::StatusInfo info) override {
        if (info.code == kConnectSuccess)
            m_socket->m_agreedObjectEncoding.store(m_socket->m_askedObjectEncoding.load() >= kAmf3Encoding &&
                                                           static_cast<uint32_t>(info.objectEncoding) >= kAmf3Encoding
                                                       ? kAmf3Encoding
                                                       : 0);
        Inbound item;
        item.code = std::move(info.code);
        item.level = std::move(info.level);
        item.description = std::move(info.description);
        m_socket->Post(std::move(item));
    }
    void onCommand(const zmp::INetConnection*, std::string_view, std::shared_ptr<zmp::IByteBuffer>&&,
                   std::shared_ptr<zmp::IResultObserver>) override {}
    bool onSharedObjectMessage(const zmp::INetConnection*, uint8_t type,
                               const std::shared_ptr<zmp::IByteBuffer>& body) override {
        Inbound item;
        item.sharedObjectType = type;
        item.sharedObject = FromBuffer(body);
        m_socket->Post(std::move(item));
        return true;
    }

private:
    TeleSocket* m_socket;
};

TeleSocket::TeleSocket(NetStreamHost* player) : m_player(player), m_sink(std::make_unique<ConnectionSink>(this)) {}

TeleSocket::~TeleSocket() {
    std::vector<std::shared_ptr<Binding>> streams;
    {
        std::lock_guard<std::mutex> hold(m_streamsLock);
        streams = m_streams;
    }
    for (const auto& binding : streams) {
        NetStream* stream = nullptr;
        {
            std::lock_guard<std::mutex> hold(binding->lock);
            stream = binding->stream;
        }
        if (stream) RemoveStream(stream);
    }
    Close();
    m_connection.reset();
    std::lock_guard<std::mutex> hold(m_inboxLock);
    for (Inbound& item : m_inbox) {
        if (item.command) item.command->Delete();
    }
    m_inbox.clear();
    m_calls.clear();
    m_streamCalls.clear();
}

class TeleSocket::RtmfpEvents final : public RtmfpConnectionEvents {
public:
    RtmfpEvents(TeleSocket* socket, RtmfpConnection* connection, std::vector<uint8_t> connectCommand)
        : m_socket(socket), m_connection(connection), m_connectCommand(std::move(connectCommand)) {}
    void ReceiveRtmfpStreamMessage(TeleStreamFlows* flows, const flowmessage::Message& message) override {
        m_socket->ReceiveRtmfp(flows, message);
    }
    void RtmfpStreamEnded(TeleStreamFlows* flows) override { m_socket->EndRtmfpStream(flows); }
    void RtmfpPeerFlowWaiting() override {
        Inbound item;
        item.peerFlows = true;
        m_socket->Post(std::move(item));
    }
    // The server hears the connect command as soon as its flow opened.
    void RtmfpServerFlowWritable() override {
        m_connection->sendMessage(20, 0, m_connectCommand.data(), static_cast<uint32_t>(m_connectCommand.size()));
    }
    void PostRtmfpStatus(const std::string& code, const std::string& level) override {
        Inbound item;
        item.code = code;
        item.level = level;
        m_socket->Post(std::move(item));
    }
    // The server is to hear this client's addresses, from the player thread; the rest are a
    // script group's.
    void QueueRtmfpEvent(const RtmfpEvent& event) override {
        Inbound item;
        if (event.type == RtmfpEvent::kSendPeerInfo) {
            item.peerInfo = true;
        } else if (event.type == RtmfpEvent::kStreamReset) {
            // A group stream that now plays another publisher's stream tells its script so.
            {
                std::lock_guard<std::mutex> hold(m_socket->m_streamsLock);
                for (const auto& binding : m_socket->m_streams) {
                    if (binding->flows.get() == event.stream) item.binding = binding;
                }
            }
            if (!item.binding) return;
            item.code = "NetStream.MulticastStream.Reset";
            item.level = "status";
        } else {
            if (event.target == nullptr) return;
            item.group = true;
            item.groupTarget = static_cast<RtmfpGroupTarget*>(event.target);
            item.groupEvent = std::make_shared<RtmfpEvent>(event);
        }
        m_socket->Post(std::move(item));
    }
    void PostRtmfpGroupStatus(void* target, const std::string& code, const std::string& level) override {
        if (target == nullptr) return;
        Inbound item;
        item.group = true;
        item.groupTarget = static_cast<RtmfpGroupTarget*>(target);
        item.code = code;
        item.level = level;
        m_socket->Post(std::move(item));
    }
    void DropRtmfpEventsFor(void* target) override { m_socket->DropRtmfpGroupEvents(target); }
    // The server's answer to the connect command ("_result" or "_error", transaction 1, taken
    // once) and its status events ("onStatus"), on the network thread; a success makes the server
    // connected. Other commands are not taken yet.
    void ReceiveRtmfpMessage(uint32_t streamId, const flowmessage::Message& message) override {
        constexpr uint8_t kCommandAmf0 = 20;
        if (streamId != 0 || message.type != kCommandAmf0) return;
        SolAmf0Reader reader(message.payload.data(), message.payload.size(), 0);
        std::shared_ptr<SolValue> name, transaction, command, info;
        if (!reader.ReadValue(&name) || !reader.ReadValue(&transaction) || name->marker != SolValue::kString ||
            transaction->marker != SolValue::kNumber) {
            return;
        }
        Inbound item;
        if (reader.ReadValue(&command) && reader.ReadValue(&info) && info->marker == SolValue::kObject) {
            item.code = TextMember(*info, "code");
            item.level = TextMember(*info, "level");
            item.description = TextMember(*info, "description");
        }
        if (name->text == "onStatus") {
            if (item.code.empty()) return;
            // The server saw this client at a new address: every session is pinged from it now.
            if (item.code == "NetConnection.AddressChange.Notify") m_connection->onAddressChange();
            m_socket->Post(std::move(item));
            return;
        }
        if (name->text != "_result" && name->text != "_error") return;
        if (transaction->number != 1) {
            // The answer to a call: the values after the command object.
            StreamValues values;
            std::shared_ptr<SolValue> value;
            if (command) {
                while (!reader.AtEnd() && reader.ReadValue(&value)) values.push_back(value);
                if (info) values.insert(values.begin(), info);
            }
            m_socket->AnswerRtmfpCall(transaction->number, name->text == "_result", std::move(values));
            return;
        }
        if (m_answered) return;
        m_answered = true;
        if (name->text == "_error" || item.code.empty()) {
            if (item.code.empty()) item.code = "NetConnection.Connect.Failed";
            if (item.level.empty()) item.level = "error";
        } else if (item.code == kConnectSuccess) {
            uint32_t encoding = 0;
            for (const auto& [key, value] : info->members) {
                if (key == "objectEncoding" && value && value->marker == SolValue::kNumber) {
                    encoding = static_cast<uint32_t>(value->number);
                }
            }
            m_socket->m_agreedObjectEncoding.store(
                m_socket->m_askedObjectEncoding.load() >= kAmf3Encoding && encoding >= kAmf3Encoding ? kAmf3Encoding
                                                                                                     : 0);
            if (m_connection->state() == RtmfpConnection::kConnected) m_connection->onServerConnected();
        }
        m_socket->Post(std::move(item));
    }

private:
    TeleSocket* m_socket;
    RtmfpConnection* m_connection;
    const std::vector<uint8_t> m_connectCommand;
    bool m_answered = false;  // network thread
};

bool TeleSocket::IsRtmfpUrl(const std::string& url) {
    return url.size() >= 6 && strncasecmp(url.c_str(), "rtmfp:", 6) == 0;
}

bool TeleSocket::ConnectRtmfp(const std::string& url) {
    if (m_rtmfp) return m_rtmfp->state() == RtmfpConnection::kConnected;
    // "rtmfp://host[:port]/..." (1935 by default), or "rtmfp:" alone without a server.
    std::string host;
    uint16_t port = kRtmfpDefaultPort;
    if (url.size() > 8 && url.compare(6, 2, "//") == 0) {
        const size_t end = url.find('/', 8);
        const std::string authority = url.substr(8, end == std::string::npos ? std::string::npos : end - 8);
        const size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            const unsigned long number = std::strtoul(authority.c_str() + colon + 1, nullptr, 10);
            if (number == 0 || number > 65535) return false;
            port = static_cast<uint16_t>(number);
        }
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    }
    m_rtmfp = std::make_unique<RtmfpConnection>();
    m_rtmfpEvents =
        std::make_unique<RtmfpEvents>(this, m_rtmfp.get(), RtmfpConnectCommand(url, m_askedObjectEncoding.load()));
    m_rtmfp->attach(m_rtmfpEvents.get());
    if (!m_rtmfpTurnProxy.empty()) m_rtmfp->setTurnProxy(m_rtmfpTurnProxy, m_rtmfpTurnPort);
    RtmfpConnection* connection = m_rtmfp.get();
    RtmfpEvents* events = m_rtmfpEvents.get();
    m_rtmfpThread = std::thread([connection, events, host, port, url] {
        pthread_setname_np(pthread_self(), "NetConnection");
        if (!connection->connect(host, port, url)) {
            events->PostRtmfpStatus("NetConnection.Connect.Failed", "error");
            return;
        }
        connection->run();
    });
    return true;
}

// "setPeerInfo", transaction 0, null, one text per address; AMF3 connections send it as an AMF3
// command (type 17, a 0 byte before the AMF0 values).
void TeleSocket::SendRtmfpPeerInfo() {
    if (!m_rtmfp || m_rtmfp->serverless()) return;
    StreamValues addresses;
    for (const std::string& address : m_rtmfp->peerAddresses()) addresses.push_back(SolValue::String(address));
    SendRtmfpCommand("setPeerInfo", 0, addresses);
}

void TeleSocket::SendRtmfpCommand(const std::string& name, double transaction, const StreamValues& values) {
    const bool amf3 = m_agreedObjectEncoding.load() >= kAmf3Encoding;
    std::vector<uint8_t> body;
    if (amf3) body.push_back(0);
    SolAmf0Writer writer(&body);
    writer.PutValue(SolValue::String(name));
    writer.PutValue(SolValue::Number(transaction));
    writer.PutValue(SolValue::Of(SolValue::kNull));
    for (const StreamValue& value : values) writer.PutValue(value ? value : SolValue::Of(SolValue::kNull));
    const uint8_t type = amf3 ? 17 : 20;
    const uint32_t now = m_player->StreamClock();
    RtmfpConnection* connection = m_rtmfp.get();
    connection->queueWork([connection, type, now, body] {
        connection->sendMessage(type, now, body.data(), static_cast<uint32_t>(body.size()));
    });
}

void TeleSocket::CloseRtmfp() {
    if (!m_rtmfp) return;
    // The thread may still be connecting: a close before its outcome would not reach the loop.
    if (m_rtmfpThread.joinable()) {
        m_rtmfp->waitForConnect();
        m_rtmfp->requestClose();
        m_rtmfpThread.join();
    }
}

std::string TeleSocket::NearId() { return m_rtmfp ? m_rtmfp->nearId() : std::string(); }

std::string TeleSocket::FarId() { return m_rtmfp ? m_rtmfp->farId() : std::string(); }

bool TeleSocket::Connect(const std::string& url) {
    if (IsRtmfpUrl(url)) return ConnectRtmfp(url);
    m_agreedObjectEncoding.store(0);
    if (!m_connection)
        m_connection = zmp::createNetConnection(m_sink.get(), m_askedObjectEncoding.load() >= kAmf3Encoding
                                                                  ? zmp::kAmfEncodingType_Amf3
                                                                  : zmp::kAmfEncodingType_Amf0);
    return m_connection && m_connection->connect(url, nullptr);
}

void TeleSocket::Close() {
    CloseRtmfp();
    if (m_connection) m_connection->close(false);
    FailStreamCalls();
}

bool TeleSocket::IsConnected() {
    if (m_rtmfp) {
        return m_rtmfp->state() == RtmfpConnection::kConnected && m_rtmfp->serverConnected() &&
               !m_rtmfp->serverFlowFailed();
    }
    return m_connection && m_connection->isConnected();
}

bool TeleSocket::ConnectionReady() { return IsConnected(); }

uint32_t TeleSocket::StreamClock() { return m_player->StreamClock(); }

void TeleSocket::WakeCoreLoop() {
    m_player->WakeCoreLoop();
    m_inboxChanged.notify_all();
}

void TeleSocket::AddStream(NetStream* stream) {
    if (stream && m_rtmfp && !Find(stream)) {
        AddRtmfpStream(stream, false);
        return;
    }
    if (!stream || !m_connection || Find(stream)) return;
    auto binding = std::make_shared<Binding>();
    binding->stream = stream;
    binding->sink = std::make_shared<StreamSink>(this, binding);
    {
        std::lock_guard<std::mutex> hold(m_streamsLock);
        m_streams.push_back(binding);
    }
    auto netStream = m_connection->createStream(binding->sink);
    std::lock_guard<std::mutex> hold(binding->lock);
    binding->netStream = std::move(netStream);
}

void TeleSocket::RemoveStream(NetStream* stream) {
    std::shared_ptr<Binding> binding;
    {
        std::lock_guard<std::mutex> hold(m_streamsLock);
        for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
            if ((*it)->stream == stream) {
                binding = *it;
                m_streams.erase(it);
                break;
            }
        }
    }
    if (!binding) return;
    ForgetStreamCalls(binding.get());
    if (binding->flows && m_rtmfp) {
        // What the stream queued goes out first; then its flows close.
        m_rtmfp->closeStreamFlows(binding->flows.get());
        NetStream* owned = nullptr;
        {
            std::lock_guard<std::mutex> hold(binding->lock);
            binding->stream = nullptr;
            for (TCMessage* message : binding->held) message->Delete();
            binding->held.clear();
            if (binding->owned) owned = stream;
        }
        Remove(&m_unconnectedPeerStreams, stream);
        delete owned;
        return;
    }
    std::shared_ptr<zmp::INetStream> netStream;
    {
        std::lock_guard<std::mutex> hold(binding->lock);
        binding->stream = nullptr;
        for (TCMessage* message : binding->held) message->Delete();
        binding->held.clear();
        netStream = std::move(binding->netStream);
    }
    if (netStream && m_connection) m_connection->destroyStream(netStream);
}

bool TeleSocket::StreamReady(NetStream* stream) {
    auto binding = Find(stream);
    if (!binding) return false;
    std::lock_guard<std::mutex> hold(binding->lock);
    return binding->ready;
}

std::shared_ptr<TeleSocket::Binding> TeleSocket::Find(NetStream* stream) {
    std::lock_guard<std::mutex> hold(m_streamsLock);
    for (const auto& binding : m_streams) {
        if (binding->stream == stream) return binding;
    }
    return nullptr;
}

NetStream* TeleSocket::FindStream(uint32_t streamId) {
    std::lock_guard<std::mutex> hold(m_streamsLock);
    for (const auto& binding : m_streams) {
        if (binding->stream && binding->stream->streamId == streamId && streamId != 0) return binding->stream;
    }
    return nullptr;
}

void TeleSocket::DropRtmfpGroupEvents(void* target) {
    std::lock_guard<std::mutex> hold(m_inboxLock);
    const auto drop = [target](std::deque<Inbound>& items) {
        for (Inbound& item : items) {
            if (item.group && item.groupTarget == target) item.groupTarget = nullptr;
        }
    };
    drop(m_inbox);
    for (std::deque<Inbound>* items : m_pumping) drop(*items);
}

void TeleSocket::Post(Inbound item) {
    // A received message's sender counted it under the binding's lock it holds.
    if (item.binding && !item.received) {
        std::lock_guard<std::mutex> hold(item.binding->lock);
        ++item.binding->waitingItems;
    }
    {
        std::lock_guard<std::mutex> hold(m_inboxLock);
        m_inbox.push_back(std::move(item));
    }
    m_inboxChanged.notify_all();
    m_player->WakeCoreLoop();
}

bool TeleSocket::WaitForMessages(int32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(m_inboxLock);
    return m_inboxChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return !m_inbox.empty(); });
}

void TeleSocket::Intake(Binding& binding, TCMessage* message) {
    NetStream* stream = binding.stream;
    if (!stream) {
        message->Delete();
        return;
    }
    stream->RecordReceived(message->Length(), message->Type());
    // Audio for the players of the objects that show the stream goes past the queues.
    if (message->Type() == TCMessage::kTypeAudio && stream->HasAttachedAudioPlayer()) {
        stream->DeliverAttachedAudio(message);
        return;
    }
    bool direct = false;
    {
        TMutexLocker hold(&stream->directQueue.Lock());
        direct = stream->directQueue.active;
        if (direct) stream->directQueue.Add(message);
    }
    if (!direct) stream->receiveQueue.Add(message);
    stream->WakeFeeder();
}

void TeleSocket::Pump() {
    std::deque<Inbound> items;
    {
        std::lock_guard<std::mutex> hold(m_inboxLock);
        items.swap(m_inbox);
        m_pumping.push_back(&items);
    }
    // A script group closed by a handler of an earlier item must not hear the later ones.
    struct Done {
        TeleSocket* socket;
        ~Done() {
            std::lock_guard<std::mutex> hold(socket->m_inboxLock);
            socket->m_pumping.pop_back();
        }
    } done{this};
    for (Inbound& item : items) {
        if (item.callToken != 0) {
            {
                std::lock_guard<std::mutex> hold(m_inboxLock);
                m_calls.erase(item.callToken);
            }
            OnCallAnswer(item.callToken, item.callResult, item.callValues);
            continue;
        }
        if (item.sharedObjectType != 0) {
            OnSharedObjectMessage(item.sharedObject, item.sharedObjectType);
            continue;
        }
        if (item.peerInfo) {
            SendRtmfpPeerInfo();
            continue;
        }
        if (item.peerFlows) {
            AcceptPeerFlows();
            continue;
        }
        if (item.group) {
            RtmfpGroupTarget* target = nullptr;
            {
                std::lock_guard<std::mutex> hold(m_inboxLock);
                target = item.groupTarget;
            }
            if (target == nullptr) continue;  // its group closed meanwhile
            if (item.groupEvent) {
                target->OnRtmfpGroupEvent(*item.groupEvent);
            } else {
                target->OnRtmfpGroupStatus(item.code, item.level);
            }
            continue;
        }
        if (item.ended) {
            // A peer stream the socket made goes with its peer.
            NetStream* owned = nullptr;
            {
                std::lock_guard<std::mutex> hold(item.binding->lock);
                if (item.binding->owned) owned = item.binding->stream;
                --item.binding->waitingItems;
            }
            if (owned) RemoveStream(owned);
            continue;
        }
        if (!item.binding) {
            if (item.code == "NetConnection.Connect.Closed" || item.code == "NetConnection.Connect.Failed" ||
                item.code == "NetConnection.Connect.Rejected") {
                FailStreamCalls();
            }
            OnConnectionStatus(item.code, item.level, item.description);
            continue;
        }
        if (item.received) {
            std::lock_guard<std::mutex> hold(item.binding->lock);
            --item.binding->waitingItems;
            Intake(*item.binding, item.command);
            continue;
        }
        if (item.streamCallToken != 0) {
            std::lock_guard<std::mutex> hold(m_inboxLock);
            m_streamCalls.erase(item.streamCallToken);
        }
        NetStream* stream = nullptr;
        std::vector<TCMessage*> held;
        {
            std::lock_guard<std::mutex> hold(item.binding->lock);
            stream = item.binding->stream;
            if (stream && item.created) {
                item.binding->ready = true;
                held.swap(item.binding->held);
            }
        }
        if (stream && item.created) {
            stream->OnStreamId(item.streamId);
            for (TCMessage* message : held) {
                message->SetStreamId(item.streamId);
                Send(*item.binding, message);
            }
            WakeSender();
        }
        if (stream && item.userControl >= 0) UserControl(stream, item.userControl);
        if (stream && !item.code.empty()) stream->SendStatus(item.code.c_str(), item.level.c_str());
        if (item.command) {
            if (stream) stream->DispatchCommand(item.command);
            item.command->Delete();
        }
        // Counted down once handled, so that nothing received after it overtakes it.
        std::lock_guard<std::mutex> hold(item.binding->lock);
        --item.binding->waitingItems;
    }
    std::vector<std::shared_ptr<Binding>> streams;
    {
        std::lock_guard<std::mutex> hold(m_streamsLock);
        streams = m_streams;
    }
    for (const auto& binding : streams) {
        NetStream* stream = nullptr;
        {
            std::lock_guard<std::mutex> hold(binding->lock);
            stream = binding->stream;
        }
        for (int i = 0; stream && i < kDataMessagesPerPass && stream->ProcessDataMessage(); ++i) {
        }
    }
}

void TeleSocket::UserControl(NetStream* stream, int32_t event) {
    switch (event) {
    case kStreamBegin:
        PlayerTrace("*** user control message = kMsgStreamBegin ***\n");
        stream->OnStreamBegin(true);
        break;
    case kStreamEnd:
    case kStreamDry:
        stream->receiveQueue.MarkEndOfStream();
        PlayerTrace("*** user control message = kMsgStreamEOF/kMsgStreamDry ***\n");
        break;
    case kStreamIsRecorded: {
        {
            TMutexLocker hold(&stream->receiveQueue.Lock());
            stream->receiveQueue.isPlayStream = true;
        }
        PlayerTrace("++++++++++++++ Recorded case.. if we were not buffering do so now\n");
        stream->OnStreamBegin(false);
        if (stream->receiveQueue.bufferTime == 0 || stream->noRebuffer) stream->SetBufferTime(kRecordedBufferTimeMs);
        break;
    }
    case kStreamIsLive: {
        TMutexLocker hold(&stream->receiveQueue.Lock());
        stream->receiveQueue.isPlayStream = false;
        break;
    }
    case kBufferEmpty:
    case kBufferReady: stream->RecordBufferEvent(uint16_t(event)); break;
    default: break;
    }
}

void TeleSocket::PostMessage(NetStream* stream, int32_t, TCMessage* message, bool useSendQueue) {
    if (!message) return;
    auto binding = Find(stream);
    if (!binding) {
        message->Delete();
        return;
    }
    const int kind = message->Kind();
    if (useSendQueue && kind <= TCMessage::kKindVideo && stream->sendQueue.IsEnabled()) {
        stream->sendQueue.Add(message);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(binding->lock);
        if (!binding->ready) {
            binding->held.push_back(message);
            return;
        }
    }
    Send(*binding, message);
}

void TeleSocket::DropPendingMessages(NetStream* stream, int32_t channel) {
    // Channel 0 carries the audio, 1 the video; what waits is what the server has not yet given
    // the stream its id for.
    const int kind = channel == 0 ? TCMessage::kKindAudio : channel == 1 ? TCMessage::kKindVideo : -1;
    auto binding = Find(stream);
    if (!binding || kind < 0) return;
    std::vector<TCMessage*> dropped;
    {
        std::lock_guard<std::mutex> hold(binding->lock);
        auto kept = std::stable_partition(binding->held.begin(), binding->held.end(),
                                          [kind](TCMessage* message) { return message->Kind() != kind; });
        dropped.assign(kept, binding->held.end());
        binding->held.erase(kept, binding->held.end());
    }
    for (TCMessage* message : dropped) message->Delete();
}

void TeleSocket::PostConnectionCommand(TCMessage* message) {
    if (!message) return;
    std::string name;
    std::vector<uint8_t> arguments;
    if (m_connection && SplitCommand(message, &name, &arguments)) {
        m_connection->call(name, ToBuffer(arguments.data(), arguments.size()), nullptr);
    }
    message->Delete();
}

// Hands the answer to one call to the player's thread.
class TeleSocket::CallObserver final : public zmp::IResultObserver {
public:
    CallObserver(TeleSocket* socket, uint64_t token) : m_socket(socket), m_token(token) {}
    void OnResult(zmp::ECommandResponse response, std::shared_ptr<zmp::IByteBuffer>&& values) override {
        if (response != zmp::kCommandResponse_Result && response != zmp::kCommandResponse_Error) return;
        Inbound item;
        item.callToken = m_token;
        item.callResult = response == zmp::kCommandResponse_Result;
        const std::vector<uint8_t> bytes = FromBuffer(values);
        StreamValues decoded;
        NetStream::DecodeValues(bytes.data(), uint32_t(bytes.size()), NetStream::kMaxMessageValues, &decoded);
        // The command object comes first; script hears what follows it.
        if (!decoded.empty()) item.callValues.assign(decoded.begin() + 1, decoded.end());
        m_socket->Post(std::move(item));
    }

private:
    TeleSocket* m_socket;
    uint64_t m_token;
};

StreamValue TeleSocket::CallFailedInfo() {
    auto info = SolValue::Object();
    info->members.emplace_back("level", SolValue::String("error"));
    info->members.emplace_back("code", SolValue::String("NetConnection.Call.Failed"));
    return info;
}

bool TeleSocket::SendSharedObjectMessage(const std::vector<uint8_t>& body, uint8_t messageType) {
    return m_connection && m_connection->sendSharedObjectMessage(messageType, ToBuffer(body.data(), body.size()));
}

void TeleSocket::Call(const std::string& name, const StreamValues& values, uint64_t token) {
    std::vector<uint8_t> arguments;
    SolAmf0Writer writer(&arguments);
    for (const StreamValue& value : values) writer.PutValue(value ? value : SolValue::Of(SolValue::kNull));
    std::shared_ptr<CallObserver> observer;
    if (token != 0) {
        observer = std::make_shared<CallObserver>(this, token);
        std::lock_guard<std::mutex> hold(m_inboxLock);
        m_calls[token] = observer;
    }
    if (m_rtmfp && IsConnected() && !m_rtmfp->serverless()) {
        double transaction = 0;
        if (token != 0) {
            std::lock_guard<std::mutex> hold(m_inboxLock);
            transaction = m_nextRtmfpTransaction++;
            m_rtmfpCalls[transaction] = token;
        }
        SendRtmfpCommand(name, transaction, values);
        return;
    }
    if (!m_connection) {
        if (observer) observer->OnResult(zmp::kCommandResponse_Error, nullptr);
        return;
    }
    m_connection->call(name, ToBuffer(arguments.data(), arguments.size()), observer);
}

// Hands the answer to one of a stream's calls to the player's thread as the stream's own
// "_result" or "_error" command of the call's id, in order with what else the stream received.
// Answered once: by the server, or as failed when the connection goes.
class TeleSocket::StreamCallObserver final : public zmp::IResultObserver {
public:
    StreamCallObserver(TeleSocket* socket, const std::shared_ptr<Binding>& binding, uint64_t token)
        : m_socket(socket), m_binding(binding), m_key(binding.get()), m_token(token) {}
    const Binding* binding() const { return m_key; }

    void OnResult(zmp::ECommandResponse response, std::shared_ptr<zmp::IByteBuffer>&& values) override {
        if (response != zmp::kCommandResponse_Result && response != zmp::kCommandResponse_Error) return;
        if (m_answered.exchange(true)) return;
        auto binding = m_binding.lock();
        if (!binding) return;
        std::vector<uint8_t> bytes;
        SolAmf0Writer writer(&bytes);
        writer.PutValue(SolValue::String(response == zmp::kCommandResponse_Result ? "_result" : "_error"));
        writer.PutValue(SolValue::Number(double(m_token)));
        const std::vector<uint8_t> rest = FromBuffer(values);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        if (bytes.size() > TCMessage::kMaxLength) return;
        Inbound item;
        item.binding = binding;
        item.streamCallToken = m_token;
        item.command = TCMessage::Create(TCMessage::kTypeCommand, 0, 0, bytes.data(), uint32_t(bytes.size()));
        if (item.command) m_socket->Post(std::move(item));
    }

private:
    TeleSocket* m_socket;
    std::weak_ptr<Binding> m_binding;
    const Binding* m_key;
    uint64_t m_token;
    std::atomic<bool> m_answered{false};
};

void TeleSocket::SendCommand(Binding& binding, const std::shared_ptr<zmp::INetStream>& netStream, TCMessage* message) {
    std::string name;
    std::vector<uint8_t> arguments;
    double id = 0;
    if (!SplitCommand(message, &name, &arguments, &id)) return;
    std::shared_ptr<StreamCallObserver> observer;
    // Ids a player gives are whole numbers from 1.
    if (id >= 1 && id < kLargestCallId) {
        std::shared_ptr<Binding> owner;
        {
            std::lock_guard<std::mutex> hold(m_streamsLock);
            for (const auto& candidate : m_streams) {
                if (candidate.get() == &binding) owner = candidate;
            }
        }
        if (owner) {
            observer = std::make_shared<StreamCallObserver>(this, owner, uint64_t(id));
            std::lock_guard<std::mutex> hold(m_inboxLock);
            m_streamCalls[uint64_t(id)] = observer;
        }
    }
    if (!netStream->call(name, ToBuffer(arguments.data(), arguments.size()), observer) && observer) {
        observer->OnResult(zmp::kCommandResponse_Error, CallFailedValues());
    }
}

void TeleSocket::AnswerRtmfpCall(double transaction, bool result, StreamValues values) {
    Inbound item;
    {
        std::lock_guard<std::mutex> hold(m_inboxLock);
        const auto found = m_rtmfpCalls.find(transaction);
        if (found == m_rtmfpCalls.end()) return;
        item.callToken = found->second;
        m_rtmfpCalls.erase(found);
    }
    item.callResult = result;
    item.callValues = std::move(values);
    Post(std::move(item));
}

void TeleSocket::FailStreamCalls() {
    // Calls to the RTMFP server that were not answered fail with the connection.
    std::map<double, uint64_t> rtmfpCalls;
    {
        std::lock_guard<std::mutex> hold(m_inboxLock);
        rtmfpCalls.swap(m_rtmfpCalls);
    }
    for (const auto& [transaction, token] : rtmfpCalls) {
        Inbound item;
        item.callToken = token;
        Post(std::move(item));
    }
    std::map<uint64_t, std::shared_ptr<StreamCallObserver>> waiting;
    {
        std::lock_guard<std::mutex> hold(m_inboxLock);
        waiting = m_streamCalls;
    }
    for (const auto& entry : waiting) entry.second->OnResult(zmp::kCommandResponse_Error, CallFailedValues());
}

void TeleSocket::ForgetStreamCalls(const Binding* binding) {
    std::lock_guard<std::mutex> hold(m_inboxLock);
    for (auto it = m_streamCalls.begin(); it != m_streamCalls.end();) {
        it = it->second->binding() == binding ? m_streamCalls.erase(it) : std::next(it);
    }
}

void TeleSocket::QueueControlBytes(NetStream* stream, const uint8_t* bytes, uint32_t length) {
    // The one control event a stream sends: Set Buffer Length, of its own message stream.
    if (bytes == nullptr || length != kSetBufferLengthSize) return;
    const uint32_t event = uint32_t(bytes[0]) << 8 | bytes[1];
    const uint32_t streamId = ReadBig32(bytes + 2);
    if (event != kSetBufferLengthEvent || stream == nullptr || streamId != stream->streamId) return;
    auto binding = Find(stream);
    if (!binding) return;
    std::shared_ptr<zmp::INetStream> netStream;
    {
        std::lock_guard<std::mutex> hold(binding->lock);
        netStream = binding->netStream;
    }
    if (netStream) netStream->setBufferLength(ReadBig32(bytes + 6));
}

void TeleSocket::Send(Binding& binding, TCMessage* message) {
    if (binding.flows && m_rtmfp) {
        SendRtmfp(binding.shared_from_this(), message);
        return;
    }
    std::shared_ptr<zmp::INetStream> netStream;
    {
        std::lock_guard<std::mutex> hold(binding.lock);
        netStream = binding.netStream;
    }
    if (netStream) {
        const uint8_t type = message->Type() & ~TCMessage::kFilterBit;
        const zmp::TStreamTime time(message->Timestamp());
        switch (type) {
        case TCMessage::kTypeAudio:
        case TCMessage::kTypeVideo:
            netStream->sendMessage(time, zmp::EMessageType(type), ToBuffer(message->Payload(), message->Length()));
            break;
        case TCMessage::kTypeData:
            netStream->sendMessage(time, zmp::EMessageType::kMessageType_DataAmf0,
                                   ToBuffer(message->Payload(), message->Length()));
            break;
        case TCMessage::kTypeDataAmf3:
            if (message->Length() > 0) {
                netStream->sendMessage(time, zmp::EMessageType::kMessageType_DataAmf0,
                                       ToBuffer(message->Payload() + 1, message->Length() - 1));
            }
            break;
        case TCMessage::kTypeCommand:
        case TCMessage::kTypeCommandAmf3: SendCommand(binding, netStream, message); break;
        default: PlayerTrace("TeleSocket: message type %d not sent\n", int(message->Type())); break;
        }
    }
    message->Delete();
}

void TeleSocket::WakeSender() {
    std::vector<std::shared_ptr<Binding>> streams;
    {
        std::lock_guard<std::mutex> hold(m_streamsLock);
        streams = m_streams;
    }
    for (const auto& binding : streams) DrainSendQueue(*binding);
}

// The publisher's audio and video in time order, as the chunk writer of the connection would
// pull them from the stream's two sources.
void TeleSocket::DrainSendQueue(Binding& binding) {
    std::lock_guard<std::mutex> draining(binding.sendLock);
    NetStream* stream = nullptr;
    {
        std::lock_guard<std::mutex> hold(binding.lock);
        if (!binding.ready) return;
        stream = binding.stream;
    }
    if (!stream) return;
    for (;;) {
        uint32_t time = 0;
        const int kind = stream->sendQueue.GetEarliest(&time);
        StreamMessageSource* source = kind < 0 ? nullptr : stream->sendQueue.GetSource(kind);
        TCMessage* message = source && source->pull ? source->pull(source, nullptr, nullptr) : nullptr;
        if (!message) return;
        Send(binding, message);
    }
}

// Streams over RTMFP.

std::shared_ptr<TeleSocket::Binding> TeleSocket::AddRtmfpStream(NetStream* stream, bool owned) {
    auto binding = std::make_shared<Binding>();
    binding->stream = stream;
    binding->owned = owned;
    binding->flows = std::make_unique<TeleStreamFlows>();
    // A peer ID (or groupspec) names the far end; a direct-connections publisher sends nothing
    // itself, its subscribers' streams do.
    if (!stream->peerId.empty()) binding->flows->peer.set(stream->peerId);
    if (!owned) {
        // Streams over RTMFP number themselves; the far end learns the ID from the flows.
        const uint32_t id = stream->streamId != 0 ? stream->streamId : m_nextRtmfpStreamId++;
        binding->flows->streamId = id;
        Inbound created;
        created.binding = binding;
        created.created = true;
        created.streamId = id;
        Post(std::move(created));
    }
    std::lock_guard<std::mutex> hold(m_streamsLock);
    m_streams.push_back(binding);
    return binding;
}

void TeleSocket::SendRtmfp(const std::shared_ptr<Binding>& binding, TCMessage* message) {
    flowmessage::Reliability reliability;
    {
        std::lock_guard<std::mutex> hold(binding->lock);
        if (NetStream* stream = binding->stream) {
            reliability.audioReliable = stream->audioReliable != 0;
            reliability.videoReliable = stream->videoReliable != 0;
            reliability.dataReliable = stream->dataReliable != 0;
        }
    }
    const uint8_t type = message->Type() & ~TCMessage::kFilterBit;
    const uint32_t time = message->Timestamp();
    std::vector<uint8_t> payload(message->Payload(), message->Payload() + message->Length());
    message->Delete();
    RtmfpConnection* connection = m_rtmfp.get();
    connection->queueWork([connection, binding, reliability, type, time, payload = std::move(payload)] {
        binding->flows->reliability = reliability;
        connection->sendMessage(binding->flows.get(), type, time, payload.data(), uint32_t(payload.size()));
    });
}

// Streams on a groupspec publish and play through their group.

bool TeleSocket::GroupPublish(NetStream* stream, const std::string& name) {
    const std::shared_ptr<Binding> binding = m_rtmfp ? Find(stream) : nullptr;
    return binding && binding->flows && m_rtmfp->groupStreamPublish(binding->flows.get(), name);
}

void TeleSocket::GroupUnpublish(NetStream* stream) {
    const std::shared_ptr<Binding> binding = m_rtmfp ? Find(stream) : nullptr;
    if (binding && binding->flows) m_rtmfp->groupStreamUnpublish(binding->flows.get());
}

bool TeleSocket::GroupPlay(NetStream* stream, const std::string* name) {
    const std::shared_ptr<Binding> binding = m_rtmfp ? Find(stream) : nullptr;
    return binding && binding->flows && m_rtmfp->groupStreamPlay(binding->flows.get(), name);
}

double TeleSocket::GroupMulticastSetting(NetStream* stream, int32_t index) {
    const std::shared_ptr<Binding> binding = m_rtmfp ? Find(stream) : nullptr;
    return binding && binding->flows ? m_rtmfp->groupStreamSetting(binding->flows.get(), index) : 0;
}

void TeleSocket::SetGroupMulticastSetting(NetStream* stream, int32_t index, double value) {
    const std::shared_ptr<Binding> binding = m_rtmfp ? Find(stream) : nullptr;
    if (binding && binding->flows) m_rtmfp->setGroupStreamSetting(binding->flows.get(), index, value);
}

bool TeleSocket::GroupMulticastInfo(NetStream* stream, double* values) {
    const std::shared_ptr<Binding> binding = m_rtmfp ? Find(stream) : nullptr;
    return binding && binding->flows && m_rtmfp->groupStreamMulticastInfo(binding->flows.get(), values);
}

// On the connection's loop: commands and user control events wait for the pump, media and data
// go to the stream's queues (behind what waits for it).
void TeleSocket::ReceiveRtmfp(TeleStreamFlows* flows, const flowmessage::Message& message) {
    std::shared_ptr<Binding> binding;
    {
        std::lock_guard<std::mutex> hold(m_streamsLock);
        for (const auto& candidate : m_streams) {
            if (candidate->flows.get() == flows) binding = candidate;
        }
    }
    if (!binding || message.payload.size() > TCMessage::kMaxLength) return;
    constexpr uint8_t kUserControl = 4;
    constexpr size_t kEventBytes = 2;
    Inbound item;
    item.binding = binding;
    if (message.type == kUserControl) {
        if (message.payload.size() < kEventBytes) return;
        item.userControl = int32_t(message.payload[0]) << 8 | message.payload[1];
        Post(std::move(item));
        return;
    }
    TCMessage* received = TCMessage::Create(message.type, message.timestamp, flows->streamId, message.payload.data(),
                                            uint32_t(message.payload.size()));
    if (!received) return;
    if (message.type == TCMessage::kTypeCommand || message.type == TCMessage::kTypeCommandAmf3) {
        item.command = received;
        Post(std::move(item));
        return;
    }
    std::lock_guard<std::mutex> hold(binding->lock);
    if (binding->waitingItems == 0) {
        Intake(*binding, received);
        return;
    }
    item.command = received;
    item.received = true;
    ++binding->waitingItems;
    Post(std::move(item));
}

void TeleSocket::EndRtmfpStream(TeleStreamFlows* flows) {
    Inbound item;
    {
        std::lock_guard<std::mutex> hold(m_streamsLock);
        for (const auto& binding : m_streams) {
            if (binding->flows.get() == flows) item.binding = binding;
        }
    }
    if (!item.binding) return;
    item.ended = true;
    Post(std::move(item));
}

void TeleSocket::AcceptPeerFlows() {
    if (!m_rtmfp) return;
    for (const RtmfpConnection::WaitingPeerFlow& waiting : m_rtmfp->claimWaitingPeerFlows()) {
        if (m_rtmfp->sessionCount() >= kMaxPeerConnections) {
            m_rtmfp->acceptPeerFlow(nullptr, waiting.entry);
            continue;
        }
        auto* peer = new NetStream(this);
        std::shared_ptr<Binding> binding = AddRtmfpStream(peer, true);
        // The stream has its ID before anything its flow brings reaches the pump.
        Inbound created;
        created.binding = binding;
        created.created = true;
        created.streamId = uint32_t(waiting.farStreamId);
        Post(std::move(created));
        if (!m_rtmfp->acceptPeerFlow(binding->flows.get(), waiting.entry)) {
            RemoveStream(peer);
            continue;
        }
        // The peer session's nonces, for the stream's script getters.
        peer->nearNonce = binding->flows->nearNonce;
        peer->farNonce = binding->flows->farNonce;
        PlayerTrace("Peer stream %08x waits in unconnectedPeerStreams\n", unsigned(uintptr_t(peer)));
        m_unconnectedPeerStreams.Append(peer);
    }
}

std::vector<NetStream*> TeleSocket::ConnectionStreams() {
    std::vector<NetStream*> out;
    std::lock_guard<std::mutex> hold(m_streamsLock);
    for (const auto& binding : m_streams) {
        if (binding->stream) out.push_back(binding->stream);
    }
    return out;
}

int32_t TeleSocket::PeerVideoFlowReady(NetStream* stream) {
    auto binding = Find(stream);
    return binding && binding->flows ? kPeerFlowReady : kPeerFlowNone;
}

bool TeleSocket::LinkCanTakeData(NetStream* stream) {
    auto binding = Find(stream);
    if (!binding) return false;
    std::lock_guard<std::mutex> hold(binding->lock);
    return binding->ready;
}

bool TeleSocket::GroupStreamsConnected() const { return m_rtmfp && m_rtmfp->state() == RtmfpConnection::kConnected; }

std::string TeleSocket::DerivedPeerId(NetStream* stream) {
    const std::shared_ptr<Binding> binding = m_rtmfp ? Find(stream) : nullptr;
    std::string id;
    if (binding && binding->flows) m_rtmfp->callOnNetworkThread([&] { id = binding->flows->peer.text(); });
    return id;
}

bool TeleSocket::PeerFlowSmoothedRtt(NetStream* stream, uint32_t* srtt) {
    const std::shared_ptr<Binding> binding = m_rtmfp ? Find(stream) : nullptr;
    return binding && binding->flows && m_rtmfp->streamFlowSmoothedRtt(binding->flows.get(), srtt);
}

bool TeleSocket::PeerFlowDeliveryRatio(NetStream* stream, int32_t channel, double* ratio) {
    const std::shared_ptr<Binding> binding = m_rtmfp ? Find(stream) : nullptr;
    return binding && binding->flows && m_rtmfp->streamFlowDeliveryRatio(binding->flows.get(), channel, ratio);
}
