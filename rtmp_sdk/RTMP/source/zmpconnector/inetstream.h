#pragma once

// A message stream of a connection (made by INetConnection::createStream) and the sink through
// which the application receives its status, media, data and a peer's stream commands.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/iinterface.h"
#include "zmpconnector/interpreter.h"
#include "zmpcore/imessage.h"

namespace zmp {

using TStreamTime = std::chrono::duration<std::int64_t, std::milli>;

class INetStream : public virtual IInterface {
 public:
  // Numbered like the user-control events, so that a state is sent as the event of its number.
  enum EState : std::int32_t {
    kState_StreamBegin = 0,
    kState_StreamEnd = 1,
    kState_StreamIsRecorded = 4,
    kState_StreamIsLive = 5,
  };

  virtual void destroy() = 0;
  virtual bool close() = 0;
  virtual bool publish(std::string_view name, std::string_view type) = 0;
  virtual bool unpublish() = 0;
  virtual bool play(std::string_view name, double start, double length, bool reset, bool ignoreTimestamps) = 0;
  virtual bool seek(double offset) = 0;
  virtual bool pause(bool pause) = 0;
  virtual void receive(EMessageType type, bool enable) = 0;
  virtual bool send(std::string_view name, std::shared_ptr<IByteBuffer>&& values, TStreamTime timestamp) = 0;
  virtual bool sendMessage(TStreamTime timestamp, EMessageType type, std::shared_ptr<IByteBuffer>&& payload) = 0;
  // 2147483647 while the stream is not valid.
  virtual std::int32_t getQueueLength() const = 0;
  virtual std::int32_t getQueueLength(EMessageType type) const = 0;
  virtual void updateState(EState state) = 0;
  virtual bool sendCommand(std::string_view name, std::shared_ptr<IByteBuffer>&& arguments) = 0;
  // A command on the stream whose "_result" or "_error" reaches `reply` (held weakly: keep it
  // alive) on the transport's reader thread, on a transaction of its own. Without a reply it is
  // sendCommand. A stream that cannot take answers sends the command unanswered.
  virtual bool call(std::string_view name, std::shared_ptr<IByteBuffer>&& arguments,
                    std::shared_ptr<IResultObserver> reply);
  virtual std::uint32_t GetId() const = 0;
  virtual bool isValid() const = 0;
  // Sends the Set Buffer Length user control event of this stream; false while the stream is not
  // valid or cannot send one.
  virtual bool setBufferLength(std::uint32_t bufferMs);
};

// Implemented by the application. onStatus, onPlayStatus, onData and onMessage run on the
// connection's callback thread; the peer-command callbacks (onPublish to onStop) run on the
// transport's reader thread. Text views are valid only during the call.
class INetStreamSink : public virtual IInterface {
 public:
  virtual void onStatus(INetStream* stream, std::string_view code, std::string_view level,
                        std::string_view description, std::string_view details) = 0;
  virtual void onPlayStatus(INetStream* stream, std::string code, std::string level);
  virtual void onData(INetStream* stream, std::string_view name, std::shared_ptr<IByteBuffer> values) = 0;
  virtual void onMessage(INetStream* stream, TStreamTime timestamp, EMessageType type,
                         std::shared_ptr<IByteBuffer> payload) = 0;
  virtual void onPublish(INetStream* stream, std::string name, std::string type);
  virtual void onUnpublish(INetStream* stream);
  virtual void onPlay(INetStream* stream, std::string name, double start, double length, bool reset,
                      bool ignoreTimestamps);
  virtual void onSeek(INetStream* stream, double offset);
  virtual void onPause(INetStream* stream, bool pause, bool rawPaused);
  virtual void onReceive(INetStream* stream, EMessageType type, bool enable);
  virtual void onClose(INetStream* stream);
  virtual void onStop(INetStream* stream);
  // A user control event the server sent about this stream (0 stream begin, 1 end, 2 dry,
  // 4 recorded, 5 live, and the server's further events), with the bytes after its stream id.
  // Runs on the connection's callback thread, in order with onMessage.
  virtual void onUserControl(INetStream* stream, std::uint16_t event, std::shared_ptr<IByteBuffer> rest);
};

}  // namespace zmp
