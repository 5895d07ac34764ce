// Handler of the "demoMeeting" extension, which only the demo meeting's pages get: what the
// meeting connection sent and received, and the page's report to the browser process.
#pragma once

#include "extensions/JsExtHandler.h"
#include "extensions/MeetingConnJsExtHandler.h"

class CDemoMeetingJsExtHandler : public CJsExtHandler {
 public:
  // A report is a few hundred bytes; a longer text is not sent.
  static constexpr size_t kMaxReportBytes = 4096;

  explicit CDemoMeetingJsExtHandler(CefRefPtr<CMeetingConnJsExtHandler> connection);

 private:
  CefRefPtr<CMeetingConnJsExtHandler> connection_;
  IMPLEMENT_REFCOUNTING(CDemoMeetingJsExtHandler);
};
