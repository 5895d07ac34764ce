// The observer of one remote call made for the page: turns the server's result (or error) into
// JSON for whoever handles the page's responders.
#pragma once

#include "zmpconnector/interpreter.h"

#include <json/json.h>

#include <atomic>
#include <memory>
#include <string>

class IResultObserverResponseHandler {
 public:
  virtual ~IResultObserverResponseHandler() = default;
  virtual void onResultObserverResponse(std::string responderId, zmp::ECommandResponse response,
                                        Json::Value&& params) = 0;
};

class CResultObserver : public zmp::IResultObserver {
 public:
  CResultObserver(std::string responderId, IResultObserverResponseHandler* handler);

  // Runs on the library's callback thread (or on the caller's thread for a call that could not
  // be sent). A detached observer drops the answer with a log line.
  void OnResult(zmp::ECommandResponse response, std::shared_ptr<zmp::IByteBuffer>&& result) override;
  // The call's connection is gone: its answer, should one still come, is no longer the page's.
  void detach() { m_handler.store(nullptr); }

  const std::string& responderId() const { return m_responderId; }

 private:
  const std::string m_responderId;
  std::atomic<IResultObserverResponseHandler*> m_handler;
};
