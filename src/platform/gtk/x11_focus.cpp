#include "platform/gtk/x11_focus.h"

#include "platform/gtk/owned.h"

namespace velarto::gtk {

namespace {

using XChildren = Unique<::Window, XFree>;

}  // namespace

bool x_focus_within(Display* display, ::Window window) {
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The focus may sit on one of the window's own child windows.
  while (focus != None && focus != PointerRoot) {
    if (focus == window) return true;
    ::Window root = None;
    ::Window parent = None;
    XChildren children;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &root, &parent, children.out(), &count)) break;
    if (focus == root) break;
    focus = parent;
  }
  return false;
}

}  // namespace velarto::gtk
