#include "platformplayer/browser/BrowserHelperChannel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr size_t kMaxSelectorBytes = 63;

const std::map<std::string, std::string>& Signatures() {
    static const std::map<std::string, std::string> table = {
        // add-in to helper
        {"NavigateTo:", "s"},
        {"canGoBack", ""},
        {"goBack", ""},
        {"canGoForward", ""},
        {"goForward", ""},
        {"setPageSize:", "dd"},
        {"SendMouseMove:", "dd"},
        {"SendMouseDown:", "dd"},
        {"SendMouseUp:", "dd"},
        {"SendMouseWheel:", "dddd"},
        {"SendKeyDown1:", "i"},
        {"SendKeyDown2:", "i"},
        {"SendKeyUp:", "i"},
        {"SendFocus:", "b"},
        {"executeJavascript:", "s"},
        {"OnJsDialogCallbackSuccess:", "s"},
        {"OnJsDialogCallbackFailure:", "s"},
        {"terminateApp", ""},
        // helper to add-in
        {"OnBitmapData:WithSize:", "xS"},
        {"OnBrowserEventString:", "s"},
        // the answer of canGoBack and canGoForward
        {"reply:", "b"},
    };
    return table;
}

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutDouble(std::vector<uint8_t>* out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

class Cursor {
public:
    Cursor(const uint8_t* bytes, size_t count) : m_bytes(bytes), m_left(count) {}
    bool Take(size_t count, const uint8_t** at) {
        if (count > m_left) return false;
        *at = m_bytes;
        m_bytes += count;
        m_left -= count;
        return true;
    }
    bool U8(uint8_t* value) {
        const uint8_t* at = nullptr;
        if (!Take(1, &at)) return false;
        *value = *at;
        return true;
    }
    bool U32(uint32_t* value) {
        const uint8_t* at = nullptr;
        if (!Take(4, &at)) return false;
        *value = 0;
        for (int i = 0; i < 4; ++i) *value |= static_cast<uint32_t>(at[i]) << (8 * i);
        return true;
    }
    bool Double(double* value) {
        const uint8_t* at = nullptr;
        if (!Take(8, &at)) return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(at[i]) << (8 * i);
        std::memcpy(value, &bits, sizeof bits);
        return true;
    }
    size_t Left() const { return m_left; }

private:
    const uint8_t* m_bytes;
    size_t m_left;
};

bool ReadArgument(Cursor* in, char kind, HelperArgument* arg) {
    arg->kind = kind;
    uint8_t byte = 0;
    switch (kind) {
    case 's':
    case 'x': {
        if (!in->U8(&byte) || byte > 1) return false;
        arg->present = byte == 1;
        if (!arg->present) return true;
        uint32_t length = 0;
        const uint8_t* at = nullptr;
        if (!in->U32(&length) || !in->Take(length, &at)) return false;
        arg->bytes.assign(reinterpret_cast<const char*>(at), length);
        return true;
    }
    case 'S':
        if (!in->U8(&byte) || byte > 1) return false;
        arg->present = byte == 1;
        return !arg->present || (in->Double(&arg->numbers[0]) && in->Double(&arg->numbers[1]));
    case 'd': return in->Double(&arg->numbers[0]);
    case 'i': {
        uint32_t value = 0;
        if (!in->U32(&value)) return false;
        arg->integer = static_cast<int32_t>(value);
        return true;
    }
    case 'b':
        if (!in->U8(&byte) || byte > 1) return false;
        arg->flag = byte == 1;
        return true;
    default: return false;
    }
}

bool IsOwnPrivateFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 0777) == 0700;
}

bool MakeAddress(const std::string& name, sockaddr_un* address) {
    const std::string path = HelperChannelPath(name);
    if (path.empty()) return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::optional<std::string> HelperSignature(const std::string& selector) {
    const auto it = Signatures().find(selector);
    if (it == Signatures().end()) return std::nullopt;
    return it->second;
}

HelperArgument HelperText(std::string text) {
    HelperArgument arg;
    arg.kind = 's';
    arg.bytes = std::move(text);
    return arg;
}
HelperArgument HelperData(std::string bytes) {
    HelperArgument arg = HelperText(std::move(bytes));
    arg.kind = 'x';
    return arg;
}
HelperArgument HelperSize(double width, double height) {
    HelperArgument arg;
    arg.kind = 'S';
    arg.numbers[0] = width;
    arg.numbers[1] = height;
    return arg;
}
HelperArgument HelperDouble(double value) {
    HelperArgument arg;
    arg.kind = 'd';
    arg.numbers[0] = value;
    return arg;
}
HelperArgument HelperInt(int32_t value) {
    HelperArgument arg;
    arg.kind = 'i';
    arg.integer = value;
    return arg;
}
HelperArgument HelperBool(bool value) {
    HelperArgument arg;
    arg.kind = 'b';
    arg.flag = value;
    return arg;
}

std::vector<uint8_t> EncodeHelperMessage(const HelperMessage& message) {
    const std::optional<std::string> signature = HelperSignature(message.selector);
    if (!signature || signature->size() != message.arguments.size()) return {};
    std::vector<uint8_t> out(4, 0);
    out.push_back(static_cast<uint8_t>(message.selector.size()));
    out.insert(out.end(), message.selector.begin(), message.selector.end());
    for (size_t i = 0; i < signature->size(); ++i) {
        const HelperArgument& arg = message.arguments[i];
        if (arg.kind != (*signature)[i]) return {};
        switch (arg.kind) {
        case 's':
        case 'x':
            out.push_back(arg.present ? 1 : 0);
            if (!arg.present) break;
            if (arg.bytes.size() > HelperMessageReader::kMaxMessageBytes) return {};
            PutU32(&out, static_cast<uint32_t>(arg.bytes.size()));
            out.insert(out.end(), arg.bytes.begin(), arg.bytes.end());
            break;
        case 'S':
            out.push_back(arg.present ? 1 : 0);
            if (!arg.present) break;
            PutDouble(&out, arg.numbers[0]);
            PutDouble(&out, arg.numbers[1]);
            break;
        case 'd': PutDouble(&out, arg.numbers[0]); break;
        case 'i': PutU32(&out, static_cast<uint32_t>(arg.integer)); break;
        case 'b': out.push_back(arg.flag ? 1 : 0); break;
        default: return {};
        }
    }
    const size_t body = out.size() - 4;
    if (body > HelperMessageReader::kMaxMessageBytes) return {};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(body >> (8 * i));
    return out;
}

bool DecodeHelperBody(const uint8_t* bytes, size_t count, HelperMessage* out, std::string* error) {
    Cursor in(bytes, count);
    uint8_t length = 0;
    const uint8_t* at = nullptr;
    if (!in.U8(&length) || length == 0 || length > kMaxSelectorBytes || !in.Take(length, &at)) {
        *error = "bad selector";
        return false;
    }
    out->selector.assign(reinterpret_cast<const char*>(at), length);
    const std::optional<std::string> signature = HelperSignature(out->selector);
    if (!signature) {
        *error = "unknown selector";
        return false;
    }
    out->arguments.assign(signature->size(), HelperArgument{});
    for (size_t i = 0; i < signature->size(); ++i) {
        if (!ReadArgument(&in, (*signature)[i], &out->arguments[i])) {
            *error = "bad argument";
            return false;
        }
    }
    if (in.Left() != 0) {
        *error = "trailing bytes";
        return false;
    }
    return true;
}

void HelperMessageReader::Append(const uint8_t* bytes, size_t count) {
    if (Failed() || count == 0) return;
    if (m_start > 0 && m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes, bytes + count);
}

bool HelperMessageReader::Next(HelperMessage* out) {
    if (Failed() || m_buffer.size() - m_start < 4) return false;
    const uint8_t* head = m_buffer.data() + m_start;
    const uint32_t length = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                            static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24;
    if (length == 0 || length > kMaxMessageBytes) {
        m_error = "bad length";
        return false;
    }
    if (m_buffer.size() - m_start - 4 < length) return false;
    if (!DecodeHelperBody(head + 4, length, out, &m_error)) return false;
    m_start += 4 + static_cast<size_t>(length);
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return true;
}

std::string HelperChannelFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime != nullptr && runtime[0] == '/'
                                   ? std::string(runtime) + "/velnorquenthaddin"
                                   : "/tmp/velnorquenthaddin-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsOwnPrivateFolder(folder) ? folder : std::string();
}

std::string HelperChannelPath(const std::string& name) {
    const std::string folder = HelperChannelFolder();
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return {};
    const std::string path = folder + "/" + name;
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
    return path;
}

int ConnectHelperChannel(const std::string& name) {
    sockaddr_un address{};
    if (!MakeAddress(name, &address)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ServeHelperChannel(const std::string& name) {
    sockaddr_un address{};
    if (!MakeAddress(name, &address)) return -1;
    const int live = ConnectHelperChannel(name);
    if (live >= 0) {
        close(live);
        return -1;
    }
    (void)unlink(address.sun_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteHelperMessage(int fd, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadHelperMessage(int fd, HelperMessageReader* reader, HelperMessage* out) {
    uint8_t block[4096];
    while (!reader->Next(out)) {
        if (reader->Failed()) return false;
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        reader->Append(block, static_cast<size_t>(n));
    }
    return true;
}
