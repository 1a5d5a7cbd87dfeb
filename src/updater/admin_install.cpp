/*
 * Runs the installed program under pkexec, streams the package to it and turns its exit status
 * into a result. A socket pair carries the bytes, with the far end becoming the child's standard
 * input. The steps depend on their order: spawn, close the far end here, send, signal the end of
 * the data, and only then wait.
 */
#include "updater/admin_install.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

extern char** environ;

namespace velarto::updater {
namespace {

constexpr std::string_view AUTHENTICATION_FAILED = "Authentication failed or was cancelled";
constexpr std::string_view MOVE_FAILED = "Failed to move the new app into place";

// A socket rather than a pipe: a helper that exits early must not end this process with SIGPIPE.
struct FeedSocket {
  // -1 means not open, so the destructor is right at whichever point the function returns.
  int ours = -1;
  int theirs = -1;
  ~FeedSocket() {
    if (ours >= 0) close(ours);
    if (theirs >= 0) close(theirs);
  }
};

// Writes all of `bytes`, stopping quietly when the reader has gone: its exit status says why.
void feed(int socket, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
}

Result<int> wait_for_exit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string(MOVE_FAILED));
  }
  // A child killed by a signal has no exit status to pass on.
  if (!WIFEXITED(status)) return fail(std::string(MOVE_FAILED));
  return WEXITSTATUS(status);
}

}  // namespace

Result<> install_with_admin_rights(std::span<const std::uint8_t> package,
                                   const AdminInstall& install) {
  FeedSocket socket;
  int pair[2];
  // Close-on-exec keeps our end out of the child, which would otherwise hold its own input open
  // and never see it end. The copy made by dup2 does not inherit the flag, so standard input
  // survives.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return fail(std::string(MOVE_FAILED));
  }
  socket.ours = pair[0];
  socket.theirs = pair[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, socket.theirs, STDIN_FILENO);
  std::vector<std::string> arguments = {"pkexec", install.program.string(),
                                        std::string(INSTALL_UPDATE_ARGUMENT), install.signature,
                                        install.version};
  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must stay unchanged until the
  // spawn.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "pkexec", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return fail(std::string(MOVE_FAILED) + ": pkexec cannot be started (" +
                std::generic_category().message(spawned) + ")");
  }
  // With this copy closed, a child that exits makes sending fail instead of blocking on a full
  // buffer.
  close(socket.theirs);
  socket.theirs = -1;
  feed(socket.ours, package);
  // The installer reads until end of input; without this, each process would wait for the other.
  shutdown(socket.ours, SHUT_WR);

  const auto status = wait_for_exit(child);
  if (!status) return std::unexpected(status.error());
  if (*status == 0) return {};
  if (*status == PKEXEC_DISMISSED || *status == PKEXEC_NOT_AUTHORIZED) {
    return fail(std::string(AUTHENTICATION_FAILED));
  }
  return fail(std::string(MOVE_FAILED));
}

}  // namespace velarto::updater
