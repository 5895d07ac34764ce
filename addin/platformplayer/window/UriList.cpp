#include "platformplayer/window/UriList.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path of one URI, or false.
bool LocalPath(const std::string& uri, std::string* path) {
    static const std::string kScheme = "file://";
    if (uri.compare(0, kScheme.size(), kScheme) != 0) return false;
    std::string rest = uri.substr(kScheme.size());
    if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return false;  // another host, or no path
    path->clear();
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            // A URI carries no raw control bytes.
            if (static_cast<unsigned char>(rest[i]) < 0x20 || rest[i] == 0x7F) return false;
            path->push_back(rest[i]);
            continue;
        }
        if (i + 2 >= rest.size()) return false;
        const int high = HexValue(rest[i + 1]);
        const int low = HexValue(rest[i + 2]);
        if (high < 0 || low < 0) return false;
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0') return false;
        path->push_back(c);
        i += 2;
    }
    return true;
}

}  // namespace

bool ParseFileUriList(const std::string& data, std::vector<std::string>* paths) {
    paths->clear();
    if (data.size() > kMaxUriListBytes) return false;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string path;
        if (!LocalPath(line, &path)) continue;
        if (paths->size() == kMaxUriListFiles) {
            paths->clear();
            return false;
        }
        paths->push_back(path);
    }
    return !paths->empty();
}
