/*
 * Moves each task to the heap so that it fits GLib's single data pointer, and passes a separate
 * destroy function so that it is freed once, whether or not it ran.
 */
#include "platform/gtk/main_loop.h"

#include <glib.h>

#include <utility>

namespace velarto::gtk {

namespace {

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) {
  delete static_cast<Task*>(data);
}

}  // namespace

void run_on_main_loop(std::move_only_function<void()> task, MainLoopCall when) {
  auto* pending = new Task(std::move(task));
  if (when == MainLoopCall::AtOnceIfMainThread) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, pending, destroy_task);
  } else {
    // Idle sources normally run at a lower priority; the default one keeps tasks from starving
    // behind ordinary events.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, pending, destroy_task);
  }
}

}  // namespace velarto::gtk
