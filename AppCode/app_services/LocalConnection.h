// Calls that the legacy application makes over its local connection, and their receiver.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

struct TMsgHeader {
  std::string senderDomain;
  std::string connectionName;
  std::string methodName;
};

class ILocalConnectionConsumer {
 public:
  virtual ~ILocalConnectionConsumer() = default;
  virtual bool handleLocalConnectionFunctionCall(TMsgHeader&& header, std::vector<Json::Value>&& arguments) = 0;
};

// The listener the browser process keeps while it accepts such calls.
class ILocalConnectionListener {
 public:
  virtual ~ILocalConnectionListener() = default;
  virtual void stop() = 0;
};
