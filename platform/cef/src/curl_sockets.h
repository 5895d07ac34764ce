// The connections libcurl opens for the layer are closed on exec from the start: libcurl's own
// socket() leaves them open across an exec, so WebKit's processes and any program started while
// a request runs would keep them.
#pragma once

#include <curl/curl.h>
#include <sys/socket.h>

namespace cef_internal {

inline curl_socket_t OpenCloseOnExecSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

inline void OpenSocketsCloseOnExec(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenCloseOnExecSocket);
}

}  // namespace cef_internal
