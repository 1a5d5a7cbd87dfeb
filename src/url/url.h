// A URL parser and serializer that reads URLs the way web views do (the WHATWG URL Standard),
// with origins and application/x-www-form-urlencoded handling.
//
// Everything here works on UTF-8 text. Input that is not valid UTF-8 is read as if each
// ill-formed sequence were U+FFFD, which is what a browser would see. Nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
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

class Url {
 public:
  // The URL's serialization, its href.
  const std::string& href() const { return href_; }

  // The scheme without its colon, in lower case.
  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  // The host, absent for URLs such as "mailto:x" or "sc:/p".
  const std::optional<Host>& host() const { return host_; }
  // The serialized host, or "" when there is none.
  std::string_view hostname() const;
  // The port when it is not the scheme's default; the parser drops a default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // The port written out, or the scheme's default port when none was given.
  std::optional<std::uint16_t> port_or_default() const;

  bool has_opaque_path() const { return opaque_path_; }
  // The path serialized: "/a/b", or the opaque path as is.
  std::string path() const;
  const std::vector<std::string>& path_segments() const { return path_segments_; }

  // Present but empty ("x?") differs from absent ("x"); both read as "" through search().
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // The same views a page script gets from its URL object.
  std::string protocol() const { return scheme_ + ":"; }
  std::string host_and_port() const;
  std::string port_text() const;
  std::string search() const;
  std::string hash() const;

  Origin origin() const;

  // The query read as ordered application/x-www-form-urlencoded pairs.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;
  // Replaces the query with the form-urlencoded serialization of `pairs`, or removes it when
  // `pairs` is empty, as a page's URLSearchParams would.
  void set_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  void update_href();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_path_text_;
  std::vector<std::string> path_segments_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// Parses `input`, relative to `base` when one is given.
std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
std::expected<Url, UrlError> parse(std::string_view input, std::string_view base);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// application/x-www-form-urlencoded
using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs parse_form_urlencoded(std::string_view input);
std::string serialize_form_urlencoded(const FormPairs& pairs);
// One name or value: space becomes "+", and every byte but ASCII alphanumerics and "*-._" is
// percent-encoded.
std::string form_urlencode(std::string_view text);

}  // namespace velarto::url
