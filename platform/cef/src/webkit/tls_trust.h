// The certificate authorities a user adds to the system's (the file SSL_CERT_FILE names, as for
// the application's own requests): WebKit's network process reads only the system's, so a
// certificate it refuses is checked against them here.
#pragma once

#include <gio/gio.h>

#include <string>

namespace cef_internal {

// Whether the certificate verifies for the URL's host against the authorities of SSL_CERT_FILE
// (false when it is unset or unreadable); `host` is the URL's host.
bool TrustedByExtraAuthorities(const std::string& url, GTlsCertificate* certificate, std::string& host);
// The reasons of a refused certificate, for OnLoadError.
std::string TlsErrorText(GTlsCertificateFlags errors);

}  // namespace cef_internal
