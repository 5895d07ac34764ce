#include "desktop/testing/XclipPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desktop::testing {

pid_t spawnXclip(const std::string &displayName,
                 const std::vector<std::string> &arguments, int in, int out) {
  std::vector<std::string> words{"xclip"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment{"DISPLAY=" + displayName,
                                       "PATH=/usr/bin:/bin"};
  std::vector<char *> envp;
  for (std::string &entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                   envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::vector<uint8_t> xclipReads(const std::string &displayName,
                                Display *display, const std::string &target,
                                const std::function<void()> &serve) {
  std::vector<uint8_t> bytes;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    return bytes;
  const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid =
      spawnXclip(displayName, {"-o", "-selection", "clipboard", "-t", target},
                 devnull, out[1]);
  close(out[1]);
  close(devnull);
  for (;;) {
    serve();
    // Events Xlib already holds wake no poll: then only look.
    const bool held = XEventsQueued(display, QueuedAlready) > 0;
    pollfd fds[2] = {{out[0], POLLIN, 0},
                     {ConnectionNumber(display), POLLIN, 0}};
    poll(fds, 2, held ? 0 : -1);
    if (fds[0].revents == 0)
      continue;
    uint8_t buffer[4096];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0)
      break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  close(out[0]);
  int status = 0;
  if (pid > 0)
    waitpid(pid, &status, 0);
  return bytes;
}

} // namespace desktop::testing
