// A URL parser and serializer that reads URLs the way web views do (the WHATWG URL Standard),
// with origins and application/x-www-form-urlencoded handling.
//
// Everything here works on UTF-8 text. Input that is not valid UTF-8 is read as if each
// ill-formed sequence were U+FFFD, which is what a browser would see. Nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velarto::url {

struct UrlError {
  std::string message;
};

enum class HostKind : std::uint8_t { Domain, IPv4, IPv6, Opaque, Empty };

// A parsed host. `serialized` is its text in a URL: a lower-case ASCII domain, dotted decimal,
// a bracketed and compressed IPv6 address, or an opaque host as written (percent-encoded).
struct Host {
  HostKind kind = HostKind::Empty;
  std::string serialized;

  friend bool operator==(const Host&, const Host&) = default;
};

// Parses a host as it appears in a URL of a special scheme (`is_opaque` false) or of any other
// scheme (`is_opaque` true).
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque);

namespace detail {
// parse_host that appends the serialized host to `out` instead of making a string of its own.
std::expected<HostKind, UrlError> append_host(std::string& out, std::string_view input,
                                              bool is_opaque);
}  // namespace detail

// An origin: a (scheme, host, port) tuple, or an opaque origin, which is same-origin with
// nothing, not even another opaque origin.
struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;  // serialized
  std::optional<std::uint16_t> port;

  // "scheme://host[:port]", or "null" for an opaque origin.
  std::string serialize() const;
};

bool same_origin(const Origin& a, const Origin& b);

// A host as a URL holds it: its kind and its serialized text, a view into the URL.
struct HostView {
  HostKind kind = HostKind::Empty;
  std::string_view serialized;

  friend bool operator==(const HostView&, const HostView&) = default;
};

// The segments of a path ("/a/b" gives "a" and "b"), each a view into the URL.
class PathSegments {
 public:
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    iterator() = default;
    std::string_view operator*() const { return rest_.substr(0, rest_.find('/')); }
    iterator& operator++() {
      const std::size_t slash = rest_.find('/');
      if (slash == std::string_view::npos) {
        done_ = true;
        rest_ = {};
      } else {
        rest_.remove_prefix(slash + 1);
      }
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.done_ == b.done_ && a.rest_.data() == b.rest_.data();
    }

   private:
    friend class PathSegments;
    explicit iterator(std::string_view rest) : rest_(rest), done_(false) {}
    std::string_view rest_;
    bool done_ = true;
  };

  // `path` is a serialized path that is empty or starts with "/".
  explicit PathSegments(std::string_view path) : path_(path) {}
  iterator begin() const { return path_.empty() ? iterator() : iterator(path_.substr(1)); }
  iterator end() const { return iterator(); }
  bool empty() const { return path_.empty(); }

 private:
  std::string_view path_;
};

// A parsed URL: its serialization, the href, and where each component lies in it. Every accessor
// is a view into that one string, so reading a component never copies.
class Url {
 public:
  // The URL's serialization, its href.
  const std::string& href() const { return href_; }

  // The scheme without its colon, in lower case.
  std::string_view scheme() const { return view(0, scheme_end_); }
  bool is_special() const;
  std::string_view username() const;
  std::string_view password() const;
  bool has_credentials() const { return has_host_ && username_end_ != host_start_; }

  // The host, absent for URLs such as "mailto:x" or "sc:/p".
  std::optional<HostView> host() const;
  // The serialized host, or "" when there is none.
  std::string_view hostname() const { return view(host_start_, host_end_); }
  // The port when it is not the scheme's default; the parser drops a default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // The port written out, or the scheme's default port when none was given.
  std::optional<std::uint16_t> port_or_default() const;

  bool has_opaque_path() const { return opaque_path_; }
  // The path serialized: "/a/b", or the opaque path as is.
  std::string_view path() const { return view(path_start_, path_end()); }
  // The segments of a path that is not opaque (none for an opaque one).
  PathSegments path_segments() const {
    return PathSegments(opaque_path_ ? std::string_view() : path());
  }

  // Present but empty ("x?") differs from absent ("x"); both read as "" through search().
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  // The same views a page script gets from its URL object.
  std::string_view protocol() const { return view(0, scheme_end_ + 1); }
  std::string_view host_and_port() const { return view(host_start_, authority_end_); }
  std::string_view port_text() const;
  std::string_view search() const;
  std::string_view hash() const;

  Origin origin() const;

  // The query read as ordered application/x-www-form-urlencoded pairs.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;
  // Replaces the query with the form-urlencoded serialization of `pairs`, or removes it when
  // `pairs` is empty, as a page's URLSearchParams would.
  void set_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  static constexpr std::size_t NONE = std::string::npos;

  std::string_view view(std::size_t from, std::size_t to) const {
    return std::string_view(href_).substr(from, to - from);
  }
  std::size_t path_end() const {
    return query_start_ != NONE      ? query_start_
           : fragment_start_ != NONE ? fragment_start_
                                     : href_.size();
  }

  // href_ is "scheme:" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
  // ["?" query] ["#" fragment]; the offsets below say where each part lies.
  std::string href_;
  std::size_t scheme_end_ = 0;    // the ":"
  std::size_t username_end_ = 0;  // username is [scheme_end_ + 3, username_end_)
  std::size_t password_end_ = 0;  // password, after ":", up to here; the "@" follows
  std::size_t host_start_ = 0;
  std::size_t host_end_ = 0;
  std::size_t authority_end_ = 0;  // after the port; where "/." or the path begins
  std::size_t path_start_ = 0;
  std::size_t query_start_ = NONE;     // the "?"
  std::size_t fragment_start_ = NONE;  // the "#"
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::Empty;
  bool has_host_ = false;
  bool opaque_path_ = false;
};

// Whether two URLs' origins are the same, without building them when both are tuple origins.
bool same_origin(const Url& a, const Url& b);

// Parses `input`, relative to `base` when one is given.
std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
std::expected<Url, UrlError> parse(std::string_view input, std::string_view base);

namespace detail {
// parse without its shortcut for URLs already written as they serialize: what the shortcut must
// agree with.
std::expected<Url, UrlError> parse_in_full(std::string_view input, const Url* base = nullptr);
}  // namespace detail

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// application/x-www-form-urlencoded
using FormPair = std::pair<std::string, std::string>;
using FormPairs = std::vector<FormPair>;
FormPairs parse_form_urlencoded(std::string_view input);
// One "name=value" segment of a form (without "&"), decoded as the parser decodes each pair.
FormPair parse_form_pair(std::string_view segment);
// A segment's name and value as written.
std::pair<std::string_view, std::string_view> split_form_pair(std::string_view segment);
// One name or value as written: "+" is a space, "%XX" a byte, and ill-formed UTF-8 is replaced.
std::string decode_form_component(std::string_view text);
// Calls `visit` with each non-empty "&"-separated segment of `input`, in order, as written, so
// that a huge input costs no more than the segments looked at. `visit` answers false to stop; the
// walk then answers false too.
template <class Visit>
bool for_each_form_segment(std::string_view input, Visit&& visit) {
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    if (end > start && !visit(input.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}
std::string serialize_form_urlencoded(const FormPairs& pairs);
// Appends the serialization of `pairs` to `out`.
void append_form_urlencoded(std::string& out, const FormPairs& pairs);
// One name or value: space becomes "+", and every byte but ASCII alphanumerics and "*-._" is
// percent-encoded.
std::string form_urlencode(std::string_view text);

}  // namespace velarto::url
