#pragma once

#include <string>

namespace mediasdk {

// Merges the name=value pairs of incoming into stored: a pair whose name is already there
// replaces that pair, a new one is appended after a ";". Names match whole, at the start of a
// stored pair ("id=" never matches inside "sid=").
std::string mergeCookieText(const std::string& stored, const std::string& incoming);

}  // namespace mediasdk
