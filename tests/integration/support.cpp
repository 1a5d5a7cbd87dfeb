/*
 * Starts child programs and local servers for the integration tests and handles the files they
 * exchange. Every child is spawned with its stdout on a pipe: run() drains it and waits for the
 * exit, while a server prints its port there and is stopped when its owning object is destroyed.
 * Tests steer the update server through files below its state directory and read its request log
 * back; the proxy's log is read the same way.
 */
#include "support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <tuple>

extern char** environ;

namespace velarto::test {
namespace fs = std::filesystem;

namespace {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  // The pointers borrow from argv, which must outlive the result. The list ends in a null pointer,
  // as exec-style calls require.
  for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `argv` with its stdout on a new pipe; returns the pid and the pipe's reading end.
std::pair<pid_t, int> spawn_with_stdout(const std::vector<std::string>& argv) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  pid_t pid = -1;
  auto args = c_argv(argv);
  const int status = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the writing end must go, or read_all() would never see the end of the
  // output.
  close(pipe_ends[1]);
  if (status != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    std::abort();
  }
  return {pid, pipe_ends[0]};
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, count);
  close(fd);
  return text;
}

// Starts a local server script that prints its port as the first line on stdout.
std::pair<pid_t, int> start_server(const std::vector<std::string>& argv) {
  const auto [pid, out] = spawn_with_stdout(argv);
  int port = 0;
  FILE* stream = fdopen(out, "r");
  // Waiting for the port is also the wait for the server to come up. On failure the port stays 0
  // and the pid is still returned, so the owner's destructor can stop the child.
  if (stream == nullptr || std::fscanf(stream, "%d", &port) != 1) {
    ADD_FAILURE() << argv[1] << " did not start";
  }
  if (stream != nullptr) std::fclose(stream);
  return {pid, port};
}

void stop_server(pid_t pid) {
  // A pid of 0 or -1 would make kill() signal a whole set of processes instead of one.
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace

int run(const std::vector<std::string>& argv, std::string* output) {
  const auto [pid, out] = spawn_with_stdout(argv);
  // Read before waiting: a child whose output fills the pipe would block and never exit.
  const std::string text = read_all(out);
  if (output != nullptr) *output = text;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by SIGKILL, signal 9, gives 137, as in a shell.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string run_ok(const std::vector<std::string>& argv) {
  std::string output;
  const int status = run(argv, &output);
  EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "");
  return output;
}

std::string read_file(const fs::path& path) {
  // A file that cannot be opened reads as empty, so a log yields no lines before it exists.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  const std::string text = read_file(path);
  return {text.begin(), text.end()};
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream text(read_file(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "velarto-updater-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  // Resolved so that a symlink in the temporary path cannot make two names of one directory
  // compare unequal.
  path_ = fs::canonical(pattern);
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  fs::remove_all(path_, error);
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // Checked first because is_directory() follows links and would record a link to a directory as
    // "/".
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "/";
    } else {
      entries[name] = read_file(entry.path());
    }
  }
  return entries;
}

UpdateServer::UpdateServer(const fs::path& state) : state_(state) {
  std::tie(pid_, port_) = start_server({VELARTO_PYTHON, VELARTO_UPDATE_SERVER, state.string()});
}

UpdateServer::~UpdateServer() {
  stop_server(pid_);
}

std::string UpdateServer::url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

fs::path UpdateServer::route(const std::string& path) const {
  // The leading slash has to go, since appending an absolute path would replace the prefix: "/a/b"
  // becomes www/a/b under the state directory.
  return state_ / "www" / path.substr(1);
}

void UpdateServer::set_status(const std::string& path, const std::string& status) const {
  // The suffix is added to the full name, extension included: "/a.json" is steered by
  // www/a.json.status.
  write_file(route(path).string() + ".status", status);
}

void UpdateServer::cut_after(const std::string& path, std::size_t bytes) const {
  write_file(route(path).string() + ".cut", std::to_string(bytes));
}

void UpdateServer::stall_after(const std::string& path, std::size_t bytes) const {
  write_file(route(path).string() + ".stall", std::to_string(bytes));
}

void UpdateServer::trickle(const std::string& path) const {
  write_file(route(path).string() + ".trickle", "");
}

std::vector<std::string> UpdateServer::requests() const {
  return read_lines(state_ / "requests.log");
}

ConnectProxy::ConnectProxy(const fs::path& log) : log_(log) {
  std::tie(pid_, port_) = start_server({VELARTO_PYTHON, VELARTO_CONNECT_PROXY, log.string()});
}

ConnectProxy::~ConnectProxy() {
  stop_server(pid_);
}

std::vector<std::string> ConnectProxy::tunnels() const {
  return read_lines(log_);
}

}  // namespace velarto::test
