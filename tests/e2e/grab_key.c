/* Holds a global key grab, as another application would: grab_key KEYSYM (with Super+Shift).
 * Prints "grabbed" once the X server has accepted the grab, then waits to be killed. */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <unistd.h>

static int failed = 0;

static int on_error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  failed = 1;
  return 0;
}

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL || argc < 2) return 2;
  XSetErrorHandler(on_error);
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
  const unsigned int locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  for (unsigned i = 0; i < sizeof locks / sizeof locks[0]; ++i) {
    XGrabKey(display, code, Mod4Mask | ShiftMask | locks[i], DefaultRootWindow(display), True,
             GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  if (failed) return 1;
  printf("grabbed\n");
  fflush(stdout);
  for (;;) pause();
}
