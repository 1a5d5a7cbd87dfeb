/* Reports every top-level window the X server maps, as it happens, for start-up timings taken
 * from outside a program.
 *
 *   map_watch
 *
 * Prints "ready" once it listens, then one line per MapNotify on the root window:
 * "<milliseconds on CLOCK_MONOTONIC> <WM_WINDOW_ROLE or ->". The clock is the one Python's
 * time.monotonic() reads, so a caller can compare the line with the moment it started a program.
 * Under a window manager the mapped window is the frame; the role is then read from the client
 * inside it. Runs until it is killed. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* A window may be gone by the time its properties are read; that only leaves its role unknown. */
static int ignore_error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static int read_role(Display* display, Window window, Atom role, char* out, size_t size) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = NULL;
  const int status = XGetWindowProperty(display, window, role, 0, 64, False, XA_STRING, &type,
                                        &format, &count, &after, &value);
  const int found = status == Success && value != NULL && format == 8 && count > 0;
  if (found) snprintf(out, size, "%.*s", (int)count, (const char*)value);
  if (value != NULL) XFree(value);
  return found;
}

/* The role of `window` or, for a window manager's frame, of the first client inside it. */
static void window_role(Display* display, Window window, Atom role, char* out, size_t size) {
  snprintf(out, size, "-");
  if (read_role(display, window, role, out, size)) return;
  Window root = None, parent = None, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    if (read_role(display, children[i], role, out, size)) break;
  }
  if (children != NULL) XFree(children);
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 2;
  XSetErrorHandler(ignore_error);
  const Atom role = XInternAtom(display, "WM_WINDOW_ROLE", False);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    const double at = now_ms();
    char name[128];
    window_role(display, event.xmap.window, role, name, sizeof name);
    for (char* c = name; *c != '\0'; ++c) {
      if (*c == ' ' || *c == '\n') *c = '_';
    }
    printf("%.3f %s\n", at, name);
    fflush(stdout);
  }
}
