/*
 * Starts a child process for a URL, a detached thread for a task, or a new program in place of
 * this one. A failure to start comes back as an error value; what the child or the task does
 * afterwards is not reported.
 */
#include "platform/gtk/spawn.h"

#include <glib.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/gtk/owned.h"

namespace velarto::gtk {

platform::Result<> open_with_default_handler(std::string_view url) {
  // The URL always starts with its scheme, so the handler cannot read it as an option.
  std::string text(url);
  // argv needs writable, null-terminated text, which a string_view does not provide, hence the
  // copy.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), text.data(), nullptr};
  OwnedError error;
  const GSpawnFlags flags =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, error.out())) {
    return platform::fail(error.get()->message);
  }
  return {};
}

platform::Result<> start_detached_thread(std::string_view name, std::function<void()> task) {
  try {
    // The closure owns the name and the task, because the thread may outlive the caller's.
    std::thread([name = std::string(name.substr(0, 15)), task = std::move(task)] {
      // Thread names are limited to 15 bytes.
      pthread_setname_np(pthread_self(), name.c_str());
      task();
    }).detach();
  } catch (const std::system_error& error) {
    return platform::fail(error.what());
  }
  return {};
}

platform::Error exec_again(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments) {
  if (executable.empty()) return {"the executable path is unknown"};
  std::vector<char*> argv;
  std::string program = executable.string();
  argv.push_back(program.data());
  // argv points into these copies, so they must stay unchanged until execv. Arguments {"app",
  // "--x"} give {program, "--x", null}; an empty list gives {program, null}.
  std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  for (auto& argument : rest) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  return {std::string("cannot start ") + program + ": " + g_strerror(errno)};
}

}  // namespace velarto::gtk
