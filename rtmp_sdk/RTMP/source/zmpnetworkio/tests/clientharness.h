#pragma once

// A transport under test with the test as the layer above it: the pump the transport writes
// from, the sink it delivers to, and a recorder of its events.

#include <memory>
#include <string>

#include "zmpnetworkio/connectionio.h"
#include "zmpnetworkio/testing/doubles.h"

using namespace zmp;

namespace netiotest {

template <typename Transport = ConnectionIO>
struct Client {
  Client() {
    io->SetBytesPump(&pump);
    io->SetBytesSink(&sink);
    setObserver(io, events, "NETWORK_IO", EEventId::kEventId_All);
    io->SetConnectTimeout(std::chrono::milliseconds(3000));
  }
  ~Client() { io->Disconnect(true); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connect(const std::string& host, int port, const std::string& proxyHost = {}, int proxyPort = 0,
               bool proxyFirst = false) {
    return io->Connect(host, port, "", "", proxyHost, proxyPort, proxyFirst);
  }
  void Send(const std::string& bytes) {
    pump.Push(Bytes(bytes));
    io->NotifyEvent(EEventId::kEventId_DataReady, "", nullptr);
  }
  // The owner's Disconnect joins the transport's threads: after it no report can come, so the
  // count of an event is final.
  std::size_t FinalCount(EEventId id) {
    io->Disconnect(true);
    return events->Count(id);
  }
  // Sends `bytes` and waits until as many came back (through an echo).
  bool RoundTrip(const std::string& bytes) {
    const std::size_t before = sink.Received().size();
    Send(bytes);
    return sink.WaitForSize(before + bytes.size()) && sink.Received().substr(before) == bytes;
  }

  std::shared_ptr<Transport> io = std::make_shared<Transport>();
  QueuePump pump;
  CollectingSink sink;
  std::shared_ptr<EventRecorder> events = std::make_shared<EventRecorder>();
};

}  // namespace netiotest
