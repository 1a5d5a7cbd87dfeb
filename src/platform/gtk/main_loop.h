// The one way the backend hands work to the main loop.
#pragma once

#include <functional>

namespace velarto::gtk {

// When the task runs: always later, behind the events already pending; or right away when the
// caller is on the main thread (and queued otherwise).
enum class MainLoopCall { Queued, AtOnceIfMainThread };

// Runs `task` on the main loop (the default main context) and then destroys it there. A task that
// never ran (the loop has ended) is destroyed with the context.
void run_on_main_loop(std::move_only_function<void()> task,
                      MainLoopCall when = MainLoopCall::Queued);

}  // namespace velarto::gtk
