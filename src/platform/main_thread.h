// The two ways the core hands work to the main thread, which owns every window and menu.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "platform/platform.h"

namespace velarto::platform {

// Runs `task` at once on the main thread, or posts it there from any other thread. Fails only
// when it had to be posted and the event loop has gone.
inline Result<> run_on_main(App& app, std::function<void()> task) {
  if (app.on_main_thread()) {
    task();
    return {};
  }
  return app.run_on_main_thread(std::move(task));
}

// Runs `work` on the main thread and waits for its result (at once when already there): for a
// worker that needs an answer only the main thread may give. Nothing when the loop has gone
// before running it.
template <class T, class Work>
std::optional<T> call_on_main_and_wait(App& app, Work work) {
  if (app.on_main_thread()) return work();
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  auto posted = app.run_on_main_thread(
      [promise, work = std::move(work)]() mutable { promise->set_value(work()); });
  if (!posted) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the loop ended without running it
  }
}

}  // namespace velarto::platform
