// Process messages as WebKit user messages: the message's name, and its argument list as a
// GVariant of type "av" whose items carry the value types of CefListValue.
#pragma once

#include <glib.h>

#include "include/cef_process_message.h"

// Both halves see the type: the browser through webkit2.h, the web process through its own header.
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace cef_internal {

// A floating GVariant of the list (nested lists and dictionaries as variants of their own).
GVariant* VariantFromList(CefRefPtr<CefListValue> list);
// nullptr when the variant is not of the form VariantFromList makes (or nests too deep): a
// message from the other process is checked, never trusted.
CefRefPtr<CefListValue> ListFromVariant(GVariant* variant);

// Returns a floating user message; the name travels as it is.
WebKitUserMessage* UserMessageFromProcessMessage(CefRefPtr<CefProcessMessage> message);
// nullptr when the message is unnamed or its parameters do not decode.
CefRefPtr<CefProcessMessage> ProcessMessageFromUserMessage(WebKitUserMessage* message);

}  // namespace cef_internal
