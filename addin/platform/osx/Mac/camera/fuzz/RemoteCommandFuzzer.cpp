// Remote-control commands of any name and arguments: parsed, then handed to the remote control,
// which maps, checks and bounds them. Bytes: argument records split by 0 bytes; in each, a first
// byte picks a number form, the rest is the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktopinput/testing/RecordingInputInjector.h"
#include "platform/osx/Mac/camera/MacRemoteControl.h"
#include "platform/osx/Mac/camera/RemoteCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<RemoteCommandArgument> arguments;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0) continue;
        if (i > start) {
            RemoteCommandArgument argument;
            const uint8_t form = data[start];
            argument.text.assign(reinterpret_cast<const char*>(data + start + 1), i - start - 1);
            const double numbers[] = {std::nan(""), -1, 0.5, 1e300, -1e300, static_cast<double>(form) - 128};
            argument.number = numbers[form % (sizeof numbers / sizeof numbers[0])];
            arguments.push_back(std::move(argument));
        }
        start = i + 1;
    }
    const std::optional<RemoteCommand> command = ParseRemoteCommand(arguments);
    if (!command) return 0;
    auto log = std::make_shared<desktopinput::testing::CRecordingInputInjector::TLog>();
    MacRemoteControl remote(std::make_unique<desktopinput::testing::CRecordingInputInjector>(log));
    switch (command->kind) {
    case RemoteCommand::kKey:
        remote.QueueKeyEvent(
            static_cast<int32_t>(std::min<uint32_t>(command->keyCode, MacRemoteControl::kKeyCodeLimit)), command->type);
        break;
    case RemoteCommand::kMouse:
        remote.QueueMouseEvent(command->type, command->x, command->y, desktop::Rect{0, 0, 1280, 720}, desktop::Point{});
        break;
    case RemoteCommand::kTextInput: remote.QueueTextInput(command->text.c_str()); break;
    default: remote.SetAppShareName(command->text.c_str()); break;
    }
    remote.Stop();
    return 0;
}
