/* The baseline the shell's start-up, memory and idle CPU are compared with: one bare GTK window
 * holding one WebKitWebView that loads one page (the same service page as the shell's main window).
 * It prints "loaded" on standard output once that page has finished loading. With --hidden the
 * window is never shown, as the shell's windows are when it idles.
 *
 *   baseline_webview URI [--hidden] */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  puts("loaded");
  fflush(stdout);
  g_signal_handlers_disconnect_by_func(view, on_load_changed, NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* uri = argc > 1 ? argv[1] : "about:blank";
  const gboolean hidden = argc > 2 && strcmp(argv[2], "--hidden") == 0;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  if (hidden) {
    gtk_widget_show(view);
  } else {
    gtk_widget_show_all(window);
  }
  gtk_main();
  return 0;
}
