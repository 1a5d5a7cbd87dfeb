// Real tools and a real HTTPS server for the updater's integration tests.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velarto::test {

// Runs a program (looked up in PATH) and returns its exit status; stdout is kept when `output`
// is given. Aborts the test on a failed start.
int run(const std::vector<std::string>& argv, std::string* output = nullptr);
// Runs a program that must succeed and returns its stdout.
std::string run_ok(const std::vector<std::string>& argv);

std::string read_file(const std::filesystem::path& path);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every path under `root` with what it holds: a file's bytes, "-> target" for a link, "/" for a
// directory.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// tests/integration/update_server.py on an ephemeral port of 127.0.0.1.
class UpdateServer {
 public:
  explicit UpdateServer(const std::filesystem::path& state);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  int port() const { return port_; }
  // "https://localhost:<port>" followed by `path`.
  std::string url(const std::string& path) const;
  // The file that answers GET `path`.
  std::filesystem::path route(const std::string& path) const;
  // Makes GET `path` answer with a status line ("204", "500", "302 /elsewhere").
  void set_status(const std::string& path, const std::string& status) const;
  // Makes GET `path` announce its whole length but send only the first `bytes` of the body and
  // then close the connection.
  void cut_after(const std::string& path, std::size_t bytes) const;
  // The same, but the connection then stays open with nothing more sent.
  void stall_after(const std::string& path, std::size_t bytes) const;
  // Makes GET `path` send its headers, then its body two bytes a second.
  void trickle(const std::string& path) const;
  std::filesystem::path ca_file() const { return state_ / "ca.pem"; }
  std::filesystem::path other_ca_file() const { return state_ / "other-ca.pem"; }
  // The requests seen so far, one JSON text each.
  std::vector<std::string> requests() const;

 private:
  std::filesystem::path state_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// tests/integration/connect_proxy.py on an ephemeral port of 127.0.0.1: an HTTP proxy that
// tunnels CONNECT requests and writes down their targets in `log`.
class ConnectProxy {
 public:
  explicit ConnectProxy(const std::filesystem::path& log);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The targets of the tunnels opened so far ("localhost:<port>"), in order.
  std::vector<std::string> tunnels() const;

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace velarto::test
