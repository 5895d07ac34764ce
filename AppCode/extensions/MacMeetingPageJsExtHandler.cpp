#include "extensions/MacMeetingPageJsExtHandler.h"

// The base's factory lives beside the platform class it makes, so the base never names it.
CMeetingPageJsExtHandler* CMeetingPageJsExtHandler::getMeetingPageJsExtHandler() { return new MacMeetingPageJsExtHandler; }
