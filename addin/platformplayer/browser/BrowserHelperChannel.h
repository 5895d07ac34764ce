#pragma once
// The two local channels between the add-in and its browser-engine helper: stream sockets named
// "VelnorAddinConnection<n>" (served by the add-in) and "VelnorRuzArozuroion<n>" (served by the
// helper) in a private 0700 folder. A message is a little-endian uint32 length of what follows, a
// selector (uint8 length, its bytes) and the selector's arguments in its fixed signature; a
// request that has an answer is answered on the same connection by a "reply:" message.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One argument. Objects (texts, data, a size value) may be absent (nil).
struct HelperArgument {
    char kind = 0;  // 's' text, 'x' data, 'S' size value, 'd' double, 'i' int32, 'b' bool
    bool present = true;
    std::string bytes;           // 's', 'x'
    double numbers[2] = {0, 0};  // 'd' (first), 'S' (width, height)
    int32_t integer = 0;
    bool flag = false;
};

struct HelperMessage {
    std::string selector;
    std::vector<HelperArgument> arguments;
};

// The argument kinds of a known selector, or nothing for an unknown one.
std::optional<std::string> HelperSignature(const std::string& selector);

// The whole message with its length; empty when the selector is unknown or the arguments do not
// fit its signature.
std::vector<uint8_t> EncodeHelperMessage(const HelperMessage& message);

// Builders of the usual arguments.
HelperArgument HelperText(std::string text);
HelperArgument HelperData(std::string bytes);
HelperArgument HelperSize(double width, double height);
HelperArgument HelperDouble(double value);
HelperArgument HelperInt(int32_t value);
HelperArgument HelperBool(bool value);

// Splits the bytes of a connection into messages as they arrive.
class HelperMessageReader {
public:
    // Frames of 4096 x 4096 pixels with room for the header.
    static constexpr uint32_t kMaxMessageBytes = 64u * 1024 * 1024 + 1024;

    void Append(const uint8_t* bytes, size_t count);
    // The next whole message; false when none is complete yet or the stream is broken (Failed).
    bool Next(HelperMessage* out);
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_start = 0;
    std::string m_error;
};

// The body of one message (what follows its length); false with a reason for a malformed one.
bool DecodeHelperBody(const uint8_t* bytes, size_t count, HelperMessage* out, std::string* error);

// The private folder of the channels: $XDG_RUNTIME_DIR/velnorquenthaddin, else
// /tmp/velnorquenthaddin-<uid>; made 0700, refused when it is not this user's own 0700 folder.
// Empty when it cannot be had.
std::string HelperChannelFolder();
// The socket path of a channel name; empty when there is no folder or the path is too long.
std::string HelperChannelPath(const std::string& name);

// Connects to a served channel (blocking); -1 when nothing serves it.
int ConnectHelperChannel(const std::string& name);
// Serves a channel: a listening, non-blocking socket; -1 when the name is taken by a live server
// or the socket cannot be made. A stale socket of an ended process is replaced.
int ServeHelperChannel(const std::string& name);
// Writes all of the bytes (blocking); false when the peer went away.
bool WriteHelperMessage(int fd, const std::vector<uint8_t>& bytes);
// The connection's next message (blocking): from what the reader holds, else read until one is
// whole; false on end of stream or a broken message. One reader per connection: a read may bring
// more than one message.
bool ReadHelperMessage(int fd, HelperMessageReader* reader, HelperMessage* out);
