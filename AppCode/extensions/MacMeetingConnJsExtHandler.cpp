#include "extensions/MacMeetingConnJsExtHandler.h"

CMeetingConnJsExtHandler* CMeetingConnJsExtHandler::createMeetingConnJsExtHandler(IExtensionHost* app) {
  return new CMacMeetingConnJsExtHandler(app);
}
