// Verification of a 100 MB update package signed by minisign (prehashed), by the updater and by
// `minisign -V` on the same file in the same run. The updater verifies the package where the
// download left it, in memory; "read + verify" adds reading the file, which minisign has to do.
//
//   verify_bench [RESULTS]
//
// Prints the medians; with RESULTS, also appends each figure's throughput per run (MB/s) to that
// file as JSON lines for bench/report.py.
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "updater/minisign.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t PACKAGE_BYTES = 100'000'000;
constexpr int RUNS = 7;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "verify_bench: %s\n", message.c_str());
  std::exit(1);
}

// Runs a program quietly and fails the benchmark when it does not succeed.
void run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (started != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    die(argv[0] + " " + argv[1] + " failed");
  }
}

// In one read, as a download would hold it.
std::string read_file(const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  std::ifstream(path, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string base64(const std::string& text) {
  std::string encoded(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(),
                    reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);  // the terminating NUL
  return encoded;
}

// Incompressible bytes, the way a compressed package looks.
void write_package(const fs::path& path) {
  std::vector<std::uint8_t> bytes(PACKAGE_BYTES);
  randombytes_buf_deterministic(bytes.data(), bytes.size(),
                                std::array<unsigned char, randombytes_SEEDBYTES>{}.data());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Milliseconds per run, in the order of the runs.
std::vector<double> time_runs(const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < RUNS; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return times;
}

double median(std::vector<double> times) {
  std::ranges::sort(times);
  return times[times.size() / 2];
}

double megabytes_per_second(double ms) {
  return PACKAGE_BYTES / 1e6 / (ms / 1e3);
}

void print_row(const char* name, double ms) {
  std::printf("%-34s %9.1f ms %9.0f MB/s\n", name, ms, megabytes_per_second(ms));
}

void record(std::FILE* results, const char* key, const std::vector<double>& times) {
  std::fprintf(results, "{\"key\": \"%s\", \"unit\": \"MB/s\", \"samples\": [", key);
  for (std::size_t i = 0; i < times.size(); ++i) {
    std::fprintf(results, "%s%.1f", i == 0 ? "" : ", ", megabytes_per_second(times[i]));
  }
  std::fprintf(results, "]}\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) die("libsodium cannot start");
  std::string pattern = (fs::temp_directory_path() / "velarto-verify-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) die("cannot make a temporary directory");
  const fs::path dir = pattern;
  const fs::path package = dir / "velarto.app.tar.gz";
  const fs::path public_key = dir / "key.pub";
  const fs::path secret_key = dir / "key.sec";

  write_package(package);
  run({"minisign", "-G", "-W", "-p", public_key, "-s", secret_key});
  run({"minisign", "-S", "-s", secret_key, "-m", package, "-t", "version:0.2.8"});
  const std::string key_base64 = base64(read_file(public_key));
  const std::string signature_base64 = base64(read_file(package.string() + ".minisig"));
  const std::string bytes = read_file(package);
  const std::span<const std::uint8_t> package_bytes(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());

  const auto verify = [&](std::span<const std::uint8_t> data) {
    if (!velarto::updater::verify_package(key_base64, signature_base64, data, "0.2.8",
                                          velarto::updater::Version{0, 2, 7, {}, {}})) {
      die("the updater refused minisign's signature");
    }
  };
  const auto ours_runs = time_runs([&] { verify(package_bytes); });
  // Read into a buffer that is already mapped, as minisign reuses its own: the first touch of
  // fresh pages would be measured otherwise.
  std::string reread(bytes.size(), '\0');
  const auto ours_with_read_runs = time_runs([&] {
    std::ifstream(package, std::ios::binary)
        .read(reread.data(), static_cast<std::streamsize>(reread.size()));
    verify({reinterpret_cast<const std::uint8_t*>(reread.data()), reread.size()});
  });
  const auto minisign_runs = time_runs([&] {
    run({"minisign", "-V", "-q", "-m", package, "-p", public_key});
  });
  const double ours = median(ours_runs);
  const double ours_with_read = median(ours_with_read_runs);
  const double minisign = median(minisign_runs);

  std::printf("verify a 100 MB prehashed minisign package, median of %d runs\n", RUNS);
  print_row("velarto-updater (in memory)", ours);
  print_row("velarto-updater (read + verify)", ours_with_read);
  print_row("minisign -V", minisign);
  std::printf("minisign -V time / velarto-updater time: %.2f (in memory), %.2f (read + verify)\n",
              minisign / ours, minisign / ours_with_read);
  fs::remove_all(dir);
  if (argc > 1) {
    std::FILE* results = std::fopen(argv[1], "a");
    if (results == nullptr) die(std::string("cannot write ") + argv[1]);
    record(results, "verify.in_memory", ours_runs);
    record(results, "verify.read_verify", ours_with_read_runs);
    record(results, "verify.minisign", minisign_runs);
    std::fclose(results);
  }
  return 0;
}
