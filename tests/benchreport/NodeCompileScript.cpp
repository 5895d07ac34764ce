#include "benchreport/NodeCompileScript.h"

#include <cstdio>

namespace benchreport {

namespace {

constexpr const char* kTimingPart = R"(const vm = require('vm');
let k = 0;
const pass = () => {
  for (const s of sources) { k++; new vm.Script(s + '\n// ' + k, { filename: 'p' + k + '.js' }); }
};
pass();
const times = [];
for (let r = 0; r < runs; r++) {
  const t0 = process.hrtime.bigint();
  pass();
  times.push(Number(process.hrtime.bigint() - t0));
}
times.sort((a, b) => a - b);
console.log(times[times.length >> 1]);
)";

}  // namespace

std::string javaScriptStringLiteral(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;  // bytes of UTF-8 sequences pass as they are: the script is read as UTF-8
    }
  }
  return out + "\"";
}

std::string nodeCompileScript(const std::vector<std::string>& sources, int runs) {
  std::string script = "const runs = " + std::to_string(runs) + ";\nconst sources = [\n";
  for (const std::string& source : sources) script += javaScriptStringLiteral(source) + ",\n";
  return script + "];\n" + kTimingPart;
}

}  // namespace benchreport
