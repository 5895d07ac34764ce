#include "app_services/LegacyLaunchScanner.h"

#include "app_base/StringUtils.h"

#include <iterator>
#include <vector>

namespace {
bool inSet(wchar_t c, std::wstring_view extra) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         extra.find(c) != std::wstring_view::npos;
}

// ".+" before the marker and the greedy rest: the last occurrence at position 1 or later whose
// tail fits. `tail` returns group 1 for the text after the marker.
template <typename Tail>
std::optional<std::wstring> lastFitting(std::wstring_view source, std::wstring_view marker, Tail tail) {
  if (source.size() < marker.size() + 1) return std::nullopt;
  for (size_t pos = source.rfind(marker); pos != std::wstring_view::npos && pos >= 1;
       pos = pos == 0 ? std::wstring_view::npos : source.rfind(marker, pos - 1)) {
    if (auto group = tail(source.substr(pos + marker.size()))) return group;
    if (pos == 1) break;
  }
  return std::nullopt;
}

// "([set]+)<close>.+": a non-empty run of the set, the closing character, at least one more.
std::optional<std::wstring> runThenClose(std::wstring_view rest, std::wstring_view extra, wchar_t close) {
  size_t end = 0;
  while (end < rest.size() && inSet(rest[end], extra)) ++end;
  if (end == 0 || end + 1 >= rest.size() || rest[end] != close) return std::nullopt;
  return std::wstring(rest.substr(0, end));
}
}  // namespace

std::optional<std::wstring> CLegacyLaunchScanner::paragraphText(std::wstring_view source) {
  return lastFitting(source, L"<p id=\"launchParamForQuenthApp", [](std::wstring_view rest) -> std::optional<std::wstring> {
    // ".+\">" takes the last quote-bracket (after at least one character) whose text runs to "</p>".
    for (size_t q = rest.rfind(L"\">"); q != std::wstring_view::npos && q >= 1;
         q = q == 0 ? std::wstring_view::npos : rest.rfind(L"\">", q - 1)) {
      std::wstring_view text = rest.substr(q + 2);
      size_t lt = text.find(L'<');
      if (lt != std::wstring_view::npos && text.substr(lt, 4) == L"</p>") return std::wstring(text.substr(0, lt));
      if (q == 1) break;
    }
    return std::nullopt;
  });
}

std::optional<std::wstring> CLegacyLaunchScanner::dwzParamQuery(std::wstring_view source) {
  return lastFitting(source, L"dwzParam = '",
                     [](std::wstring_view rest) { return runThenClose(rest, L"=%-._&:;()", L'\''); });
}

std::optional<std::wstring> CLegacyLaunchScanner::dwzUrlValue(std::wstring_view source) {
  return lastFitting(source, L"\"dwzUrl=", [](std::wstring_view rest) { return runThenClose(rest, L"=%._-&;:()", L'"'); });
}

std::wstring CLegacyLaunchScanner::findLaunchLink(const std::wstring& source) {
  if (source.find(L"launchParamForQuenthApp") != std::wstring::npos) {
    if (auto text = paragraphText(source)) {
      std::wstring link = CStringUtils::UrlDecode(*text);
      if (!link.empty()) return link;
    }
  }
  if (source.find(L"dwzParam =") != std::wstring::npos) {
    if (auto query = dwzParamQuery(source)) {
      std::vector<std::wstring> parameters;
      CStringUtils::split(*query, L'&', std::back_inserter(parameters));
      for (const auto& parameter : parameters) {
        std::vector<std::wstring> pieces;
        CStringUtils::split(parameter, L'=', std::back_inserter(pieces));
        if (pieces.size() == 2 && pieces[0] == L"dwzUrl") {
          std::wstring link = CStringUtils::UrlDecode(pieces[1]);
          if (!link.empty()) return link;
          break;
        }
      }
    }
  }
  if (source.find(L"dwzUrl=") != std::wstring::npos) {
    if (auto value = dwzUrlValue(source)) return CStringUtils::UrlDecode(*value);
  }
  return {};
}
