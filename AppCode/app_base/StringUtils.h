// Text helpers shared by the whole application: wide strings are the main text type, narrow
// strings are UTF-8.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

class CStringUtils {
 public:
  static std::string StringFromWide(std::wstring_view text);
  static std::wstring WideFromString(std::string_view text);
  // Percent-decoding; spaces and URL special characters are unescaped, path separators stay encoded.
  static std::wstring UrlDecode(const std::wstring& text);

  // Pieces between delimiters, each trimmed; empty pieces are kept, a trailing delimiter adds none.
  template <typename CharT, typename OutIt>
  static void split(const std::basic_string<CharT>& text, CharT delimiter, OutIt out) {
    std::basic_istringstream<CharT> in(text);
    std::basic_string<CharT> piece;
    while (std::getline(in, piece, delimiter)) {
      trim(piece);
      *out++ = piece;
    }
  }

  static std::wstring& trim(std::wstring& text);
  static std::string& trim(std::string& text);

  // For log lines: user information (user:password@) becomes "****@", and every query and
  // fragment value but those of a few harmless names (reconnect, crashReload, noCache, lang)
  // becomes "****"; a long value of a session-like name (session, token, ticket, password,
  // auth...) keeps its last four characters.
  static std::string MaskUrlSecrets(std::string_view url);
  static std::wstring MaskUrlSecrets(std::wstring_view url);
  // Which query and fragment values MaskUrl hides: those that MaskUrlSecrets names, keeping a
  // tail of long ones, or every value (and every parameter without one) whole.
  enum class EUrlMask { kSecretParameters, kEveryParameter };
  static std::string MaskUrl(std::string_view url, EUrlMask which);
  // The last `keep` characters of a secret for a log line; nothing of a value that short, so a
  // short value never shows whole.
  static std::string SecretTail(std::string_view secret, size_t keep);
  // Text for one log line: line breaks, line and paragraph separators and other control
  // characters are shown escaped (as \n, \u2028, \x1b), a tab becomes a blank and bytes that
  // are not well-formed UTF-8 are shown as \xff, so the text can neither start a line
  // that looks like the application's own nor break a reader of the file.
  static std::string OneLogLine(std::string_view text);
  // Whether the text holds a control character (C0, DEL or C1) or a line or paragraph separator,
  // as it stands or after any number of percent decodings (bytes that are not UTF-8 count as
  // Latin-1 characters): a program handed the text may decode it as often as it likes.
  static bool HoldsControlAtAnyDepth(std::string_view text);
  // Text for XML element content or an attribute value in either quotes: "&", "<", ">", '"' and
  // "'" become entity references, so the text can never change the document's structure.
  static std::string XmlEscape(std::string_view text);
};
