// Owning handles for what GLib, GTK and cairo hand out, so that every reference the backend takes
// is let go exactly once, on every path.
//
// Not held here: widgets put into a container. A new widget's reference is floating and the
// container takes it over (gtk_container_add, gtk_menu_shell_append, gtk_menu_item_set_submenu), so
// the backend keeps such widgets as plain pointers. Toplevel windows and dialogs belong to GTK
// until gtk_widget_destroy. Only a widget kept outside any container is held, sunk with `ref_sink`.
#pragma once

#include <cairo.h>
#include <glib-object.h>

#include <utility>

namespace velarto::gtk {

struct Adopt {};    // the pointer comes with a reference of its own to hand over
struct AddRef {};   // the handle takes a reference of its own
struct RefSink {};  // a floating reference is sunk into the handle's
inline constexpr Adopt adopt_ref{};
inline constexpr AddRef add_ref{};
inline constexpr RefSink ref_sink{};

// One reference to a GObject (or a null handle).
template <typename T>
class Owned {
 public:
  Owned() = default;
  Owned(Adopt, T* object) : object_(object) {}
  Owned(AddRef, T* object)
      : object_(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr) {}
  Owned(RefSink, T* object)
      : object_(object != nullptr ? static_cast<T*>(g_object_ref_sink(object)) : nullptr) {}
  ~Owned() { reset(); }
  Owned(Owned&& other) noexcept : object_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = other.release();
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to the caller.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
  void reset() {
    if (T* object = release()) g_object_unref(object);
  }

 private:
  T* object_ = nullptr;
};

// Shorthands that name the type: `auto stream = adopt(g_memory_input_stream_new_from_bytes(b))`.
template <typename T>
Owned<T> adopt(T* object) {
  return Owned<T>(adopt_ref, object);
}
template <typename T>
Owned<T> share(T* object) {
  return Owned<T>(add_ref, object);
}
template <typename T>
Owned<T> sink(T* object) {
  return Owned<T>(ref_sink, object);
}

// Sole ownership of a value freed with `Free`, for the types that are not GObjects.
template <typename T, auto Free>
class Unique {
 public:
  Unique() = default;
  explicit Unique(T* value) : value_(value) {}
  ~Unique() { reset(); }
  Unique(Unique&& other) noexcept : value_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = other.release();
    }
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;

  T* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  [[nodiscard]] T* release() { return std::exchange(value_, nullptr); }
  void reset() {
    if (T* value = release()) Free(value);
  }
  // For a GLib out-parameter: `f(..., error.out())`.
  T** out() {
    reset();
    return &value_;
  }

 private:
  T* value_ = nullptr;
};

using OwnedText = Unique<char, g_free>;        // text GLib allocated (g_free)
using OwnedStrv = Unique<gchar*, g_strfreev>;  // a NULL-terminated text array (g_strfreev)
using OwnedError = Unique<GError, g_error_free>;
using OwnedBytes = Unique<GBytes, g_bytes_unref>;
using OwnedUri = Unique<GUri, g_uri_unref>;
using OwnedRegion = Unique<cairo_region_t, cairo_region_destroy>;

}  // namespace velarto::gtk
