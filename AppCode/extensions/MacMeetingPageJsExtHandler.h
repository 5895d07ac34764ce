// The platform form of the meetingPage handler: this platform opens no URL for the page.
#pragma once

#include "extensions/MeetingPageJsExtHandler.h"

class MacMeetingPageJsExtHandler : public CMeetingPageJsExtHandler {
 public:
  explicit MacMeetingPageJsExtHandler(std::chrono::milliseconds pollInterval = kDevicePollInterval)
      : CMeetingPageJsExtHandler(pollInterval) {}

  bool launchUrl(std::wstring) override { return false; }
};
