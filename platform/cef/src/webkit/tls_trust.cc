#include "src/webkit/tls_trust.h"

#include <cstdlib>

namespace cef_internal {

bool TrustedByExtraAuthorities(const std::string& url, GTlsCertificate* certificate, std::string& host) {
  const char* file = std::getenv("SSL_CERT_FILE");
  if (!file || !*file || !certificate) return false;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const int port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 443;
  g_uri_unref(uri);
  if (host.empty()) return false;
  GTlsDatabase* database = g_tls_file_database_new(file, nullptr);
  if (!database) return false;
  GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port));
  GError* error = nullptr;
  const GTlsCertificateFlags flags =
      g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
                                  G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  const bool trusted = flags == 0 && !error;
  if (error) g_error_free(error);
  g_object_unref(identity);
  g_object_unref(database);
  return trusted;
}

std::string TlsErrorText(GTlsCertificateFlags errors) {
  std::string text = "certificate refused:";
  if (errors & G_TLS_CERTIFICATE_UNKNOWN_CA) text += " unknown authority";
  if (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) text += " wrong host";
  if (errors & G_TLS_CERTIFICATE_NOT_ACTIVATED) text += " not yet valid";
  if (errors & G_TLS_CERTIFICATE_EXPIRED) text += " expired";
  if (errors & G_TLS_CERTIFICATE_REVOKED) text += " revoked";
  if (errors & G_TLS_CERTIFICATE_INSECURE) text += " insecure";
  if (errors & G_TLS_CERTIFICATE_GENERIC_ERROR) text += " not valid";
  return text;
}

}  // namespace cef_internal
