/* Time from a global shortcut press to the popup mapped, seen from outside through X events.
 *
 *   shortcut_latency [RUNS] [KEYSYM] [RESULTS]     default 20 presses of Super+Shift+space
 *
 * The shell must already run (with its popups built) on the same display. Each run sends the key
 * press through XTEST, waits for the MapNotify of a top-level window, then presses again and
 * waits for the UnmapNotify that hides it. Prints the median, minimum and maximum in ms; with
 * RESULTS, also appends the time of every press to that file as a JSON line for bench/report.py. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static void press_shortcut(Display* display, KeyCode key) {
  const KeyCode super = XKeysymToKeycode(display, XK_Super_L);
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  XTestFakeKeyEvent(display, super, True, CurrentTime);
  XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XTestFakeKeyEvent(display, super, False, CurrentTime);
  XFlush(display);
}

/* Waits up to 5 s for an event of `type` on a child of the root window. */
static int wait_for(Display* display, int type) {
  const double deadline = now_ms() + 5000;
  while (now_ms() < deadline) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == type) return 1;
    }
    struct timespec pause = {0, 200000};
    nanosleep(&pause, NULL);
  }
  return 0;
}

/* Forgets what happened before: only the events a press causes count. */
static void drain(Display* display) {
  XSync(display, False);
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

static int compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 20;
  const char* keysym = argc > 2 ? argv[2] : "space";
  Display* display = XOpenDisplay(NULL);
  if (display == NULL || runs < 1) return 2;
  const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(keysym));
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  double* times = calloc((size_t)runs, sizeof *times);
  for (int i = 0; i < runs; ++i) {
    drain(display);
    const double start = now_ms();
    press_shortcut(display, key);
    if (!wait_for(display, MapNotify)) {
      fprintf(stderr, "no window was mapped after press %d\n", i + 1);
      return 1;
    }
    times[i] = now_ms() - start;
    press_shortcut(display, key);
    if (!wait_for(display, UnmapNotify)) {
      fprintf(stderr, "the popup was not hidden after press %d\n", i + 1);
      return 1;
    }
    struct timespec settle = {0, 100000000};
    nanosleep(&settle, NULL);
  }
  if (argc > 3) {
    FILE* results = fopen(argv[3], "a");
    if (results == NULL) return 2;
    fprintf(results, "{\"key\": \"shortcut.panel\", \"unit\": \"ms\", \"samples\": [");
    for (int i = 0; i < runs; ++i) fprintf(results, "%s%.2f", i == 0 ? "" : ", ", times[i]);
    fprintf(results, "]}\n");
    fclose(results);
  }
  qsort(times, (size_t)runs, sizeof *times, compare);
  printf("shortcut to popup mapped: median %.1f ms, min %.1f ms, max %.1f ms over %d presses\n",
         runs % 2 ? times[runs / 2] : (times[runs / 2 - 1] + times[runs / 2]) / 2, times[0],
         times[runs - 1], runs);
  free(times);
  return 0;
}
