// Request targets and launch parameter texts come from any web page. The scans must agree with
// the regular expressions they stand for (checked on short inputs, where the regular expression
// engine does not run out of stack), and the whole launch path must cope with anything: every link
// it builds is one that reaches a started program whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "QuenthDetector/CDetectorPlatformUtils.h"
#include "QuenthDetector/DetectorLaunchRequest.h"
#include "QuenthDetector/DetectorPatterns.h"
#include "QuenthDetector/DetectorProcess.h"

namespace {

constexpr std::size_t kRegexCheckLimit = 256;

void compareWithRegex(const std::string& text) {
  static const std::regex target(R"(^\/([\w\-\.]+[^#?\s]+)(.*)?(#[\w\-]+)?$)");
  static const std::regex dwz(R"(dwzUrl=(.*shell\.dwz)\?(.*))");
  std::smatch m;
  const bool matched = std::regex_search(text, m, target);
  const auto path = detector::matchTargetPath(text);
  if (matched != path.has_value() || (matched && m[1].str() != *path)) std::abort();
  const bool dwzMatched = std::regex_search(text, m, dwz);
  const auto found = detector::searchDwzUrl(text);
  if (dwzMatched != found.has_value()) std::abort();
  if (dwzMatched && (m[1].str() != found->shellUrl || m[2].str() != found->parameters)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (size <= kRegexCheckLimit) compareWithRegex(text);
  const auto parts = detector::splitRequestTarget(text);
  if (parts.query && parts.query->size() + parts.path.size() + 2 != text.size()) std::abort();
  auto decoded = detector::CDetectorPlatformUtils::UrlDecode(text);
  if (decoded.size() > text.size()) std::abort();
  auto pairs = detector::breakParameterStr(text);
  detector::filterParameters(pairs);
  for (const auto& link : {detector::buildLaunchLink(text, true), detector::buildLoginLink(text)}) {
    if (link && !detector::isPassableLink(*link)) std::abort();
  }
  (void)detector::portOfListingLine(text);
  return 0;
}
