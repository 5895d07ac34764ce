#pragma once
// What a Loader's URLRequest sends besides its address: the method, the body and the header lines.
// Script hands them over as one Array: [post, data (a String, a ByteArray or null), contentType,
// then each request header's name and value]. Reading it runs no script and raises nothing, so
// the checks can finish before the caller raises the error they name.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ArrayObject;
class PolicyFileManager;
class RequestHeaderPolicy;
class SecurityContext;
class String;
class ZvmCore;

struct LoaderRequestParts {
    bool post = false;
    bool hasBody = false;                  // a POST with data
    bool hasHeaders = false;               // request headers beyond the content type
    std::string data;                      // the POST body, or what a GET appends to its query
    std::string headerLines;               // "Name: value" lines separated by CR LF
    std::vector<std::string> headerNames;  // the request headers' names as sent
};

// Whether the request's content type has characters outside printable ASCII.
bool RequestContentTypeRefused(ArrayObject* parts);

// The cross-domain header rules of the calling content, when it has its own; null otherwise.
const RequestHeaderPolicy* HeaderPolicyOf(const SecurityContext* caller);

// The first header script may not send under the caller's policy (its name as given,
// "Content-Type" for a content type with characters outside printable ASCII); null when all may go.
String* RefusedRequestHeader(ZvmCore* core, ArrayObject* parts, const RequestHeaderPolicy* policy = nullptr);

// The parts of a checked request; a null array is a plain GET.
void ReadRequestParts(ArrayObject* parts, LoaderRequestParts* out, const RequestHeaderPolicy* policy = nullptr);

// The legacy engine's header-name rule (its declarations clash with the VM's, so they are kept
// out of the files that include the VM's): whether script may send the header, and the name sent.
bool MaySendRequestHeader(const std::string& name, const RequestHeaderPolicy* policy = nullptr,
                          std::string* sentName = nullptr);

// The address a GET with data asks for: the data after "?", or after "&" when a query is there.
std::string WithQuery(const std::string& url, const std::string& data);

// The SecurityError script sees for a refusal code of the player's URL check.
int32_t RequestRefusalError(int32_t verdict);

// Hands a request for targetUrl to the target's policy files in the caller's name (with the
// request's header names when it sends any); completion hears their answer, perhaps later.
void AskTargetPolicyFiles(PolicyFileManager* files, const SecurityContext* caller, const std::string& targetUrl,
                          const LoaderRequestParts& request, std::function<void(bool allowed)> completion);
