// The platform form of the meeting-connection handler. Process monitoring has nothing to start
// in the renderer here: the browser process watches itself once asked.
#pragma once

#include "extensions/MeetingConnJsExtHandler.h"

class CMacMeetingConnJsExtHandler : public CMeetingConnJsExtHandler {
 public:
  explicit CMacMeetingConnJsExtHandler(IExtensionHost* app) : CMeetingConnJsExtHandler(app) {}

 protected:
  void startMonitoringProcess() override {}
  void stopMonitoringProcess() override {}
};
