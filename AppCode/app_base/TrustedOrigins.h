// The origins the application trusts: its own loopback page server and the maker's and the
// product's web domains (a build setting), whose subdomains serve the meeting and login pages and
// the installer downloads. Only their pages get the native extensions.
#pragma once

#include <string>
#include <vector>

class CTrustedOrigins {
 public:
  // The trusted web domains, from the build setting unless a test set others.
  static std::vector<std::string> domains();
  // An empty list goes back to the build setting's.
  static void setDomainsForTesting(std::vector<std::string> domains);
  // The host (compared as it is) is a trusted domain, or a subdomain of one: it ends with "." and
  // the domain, and the part before holds none of "/", "?" and "\".
  static bool isTrustedHost(const std::string& host);
  // Whether a document of `origin` ("scheme://host[:port]", as the browser engine writes it) may
  // call the extensions: the page server on 127.0.0.1 at `pageServerPort` (none when 0), or https
  // on a trusted host. Plain http on a trusted domain is not: anyone on the way could rewrite it.
  static bool isExtensionOrigin(const std::string& origin, unsigned short pageServerPort);
};
