// The URL parser's state machine and the URL serializer.
//
// The parser works on UTF-8 bytes rather than code points: every character that steers the state
// machine is ASCII, and every percent-encode set contains all non-ASCII code points, so encoding a
// multi-byte sequence byte by byte gives the same text as encoding its code point.
#include "url/url.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/encoding.h"

namespace velarto::url {

namespace {

using detail::ascii_lower;
using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;

constexpr int END = -1;

// A set of bytes that ends a run of ordinary characters.
struct StopSet {
  std::array<bool, 256> member{};
  constexpr explicit StopSet(std::string_view bytes) {
    for (char c : bytes) member[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool contains(char c) const { return member[static_cast<unsigned char>(c)]; }
};

// Every run also stops at a tab or newline, so that the parser meets each one in `step` and
// can start again on the input without them.
constexpr StopSet PATH_STOPS{"/?#\t\n\r"};
constexpr StopSet SPECIAL_PATH_STOPS{"/\\?#\t\n\r"};
constexpr StopSet OPAQUE_PATH_STOPS{" ?#\t\n\r"};
constexpr StopSet QUERY_STOPS{"#\t\n\r"};
constexpr StopSet FRAGMENT_STOPS{"\t\n\r"};
// The authority also stops at the bytes that only a host with a port or brackets has.
constexpr StopSet AUTHORITY_STOPS{"@/?#:[]\t\n\r"};
constexpr StopSet SPECIAL_AUTHORITY_STOPS{"@/\\?#:[]\t\n\r"};
constexpr StopSet SCHEME_BYTES{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-."};
constexpr StopSet HOST_STOPS{":[]/?#\t\n\r"};
constexpr StopSet SPECIAL_HOST_STOPS{":[]/\\?#\t\n\r"};

// What each byte is to a run that is written out percent-encoded: copied as it is, encoded, or
// the end of the run. One look-up per byte tells all three apart.
struct RunTable {
  enum Kind : std::uint8_t { PLAIN, ENCODE, STOP };
  std::array<Kind, 256> kind{};
  EncodeSet set;
  constexpr RunTable(const StopSet& stops, EncodeSet encode) : set(encode) {
    for (std::size_t c = 0; c < 256; ++c) {
      kind[c] = stops.member[c]                                                ? STOP
                : detail::in_encode_set(static_cast<unsigned char>(c), encode) ? ENCODE
                                                                               : PLAIN;
    }
  }
};

constexpr RunTable PATH_RUN{PATH_STOPS, EncodeSet::Path};
constexpr RunTable SPECIAL_PATH_RUN{SPECIAL_PATH_STOPS, EncodeSet::Path};
constexpr RunTable OPAQUE_PATH_RUN{OPAQUE_PATH_STOPS, EncodeSet::C0Control};
constexpr RunTable QUERY_RUN{QUERY_STOPS, EncodeSet::Query};
constexpr RunTable SPECIAL_QUERY_RUN{QUERY_STOPS, EncodeSet::SpecialQuery};
constexpr RunTable FRAGMENT_RUN{FRAGMENT_STOPS, EncodeSet::Fragment};

// What ends a run of bytes copied as they are when a URL is read in one pass, marked in a chunk
// of its bytes. The path's and the query's are the bytes SPECIAL_PATH_RUN (but for "/") and
// SPECIAL_QUERY_RUN do not pass as they are. The host's are the end of the authority, a port,
// and what only the state machine reads: credentials, brackets, a backslash, a space or a
// control.
constexpr auto MARK_ORDINARY_HOST_END = [](detail::Chunk c) {
  return ((c >= 0) & (c <= 0x20)) | (c == '/') | (c == '?') | (c == '#') | (c == ':') | (c == '@') |
         (c == '[') | (c == ']') | (c == '\\');
};
constexpr auto MARK_SPECIAL_PATH_END = [](detail::Chunk c) {
  return (c <= 0x20) | (c == 0x7F) | (c == '"') | (c == '#') | (c == '<') | (c == '>') |
         (c == '?') | (c == '^') | (c == '`') | (c == '{') | (c == '}') | (c == '\\');
};
constexpr auto MARK_SPECIAL_QUERY_END = [](detail::Chunk c) {
  return (c <= 0x20) | (c == 0x7F) | (c == '"') | (c == '#') | (c == '<') | (c == '>') |
         (c == '\'');
};

std::unexpected<UrlError> fail(std::string message) {
  return std::unexpected(UrlError{std::move(message)});
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// 1 for ".", 2 for "..", in any of their percent-encoded spellings; 0 for any other segment.
int dot_segment(std::string_view s) {
  if (s.empty() || s.size() > 6 || (s[0] != '.' && s[0] != '%')) return 0;
  if (s == "." || detail::iequals_ascii(s, "%2e")) return 1;
  if (s == ".." || detail::iequals_ascii(s, ".%2e") || detail::iequals_ascii(s, "%2e.") ||
      detail::iequals_ascii(s, "%2e%2e")) {
    return 2;
  }
  return 0;
}

// Appends ":" and the port, as a URL writes one that is not its scheme's default.
void append_port(std::string& href, std::uint16_t port) {
  std::array<char, 8> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), port);
  href.push_back(':');
  href.append(digits.data(), written.ptr);
}

// Whether a path written as "/a/b" has a "." or ".." segment, in any of their spellings.
bool has_dot_segment(std::string_view path) {
  // Only a segment that starts with "." or "%" can be one.
  bool maybe = false;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    maybe |= path[i] == '/' && (path[i + 1] == '.' || path[i + 1] == '%');
  }
  if (!maybe) return false;
  return std::ranges::any_of(PathSegments(path),
                             [](std::string_view segment) { return dot_segment(segment) != 0; });
}

// The scheme in lower case when it is one of those a URL read in one pass may have, or "".
std::string_view ordinary_scheme(std::string_view input) {
  for (const std::string_view scheme : {"https", "http", "wss", "ws"}) {
    if (input.size() > scheme.size() && input[scheme.size()] == ':' &&
        (input.starts_with(scheme) ||
         detail::iequals_ascii(input.substr(0, scheme.size()), scheme))) {
      return scheme;
    }
  }
  return {};
}

// Removes leading and trailing C0 controls and spaces.
std::string_view trim_controls_and_spaces(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  return input;
}

// Schemes whose origin is (scheme, host, port).
bool has_tuple_origin(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

std::string without_tabs_and_newlines(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : input_(input), base_(base) {
    // One allocation for the whole href in the usual case: output is about as long as input.
    url_.href_.reserve(input.size() + (base != nullptr ? base->href_.size() : 0) + 16);
  }

  std::expected<Url, UrlError> run();
  // An absolute http(s) or ws(s) URL already written as it serializes: "scheme://host[:port]"
  // and a path, query and fragment that hold no byte to encode, no dot segment and no backslash.
  // Nearly every URL the shell meets is one, and it is read in one pass and copied. Anything else
  // gives nothing, and the state machine, which gives the same answer for these, reads it.
  static std::optional<Url> read_ordinary(std::string_view input);
  // Whether parsing stopped at a tab or newline, which the input must lose to be parsed.
  bool found_tab_or_newline() const { return found_tab_or_newline_; }

 private:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // Each step handles the byte at `p_` (or END) and may move `p_` back; one that fails leaves its
  // error in `error_` and ends parsing.
  bool step(int c);
  bool scheme_start(int c);
  bool scheme(int c);
  bool no_scheme(int c);
  bool relative(int c);
  bool relative_slash(int c);
  bool authority(int c);
  bool host(int c);
  bool port(int c);
  bool file(int c);
  bool file_slash(int c);
  bool file_host(int c);
  bool path_start(int c);
  bool path(int c);
  bool opaque_path(int c);
  bool query(int c);

  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : END;
  }
  std::string_view rest_from_pointer() const {
    const auto here = static_cast<std::size_t>(p_);
    return here < input_.size() ? input_.substr(here) : std::string_view();
  }
  // The input from `run_start_` up to (not including) the pointer.
  std::string_view run_so_far() const {
    const auto here = std::min(static_cast<std::size_t>(p_), input_.size());
    return input_.substr(run_start_, here - run_start_);
  }
  bool special() const { return special_; }
  // The byte at the pointer and those after it up to (not including) the next byte in `stops`;
  // the pointer moves to the last byte taken. Plain runs are taken whole instead of byte by byte.
  std::string_view take_run(const StopSet& stops) {
    const auto start = static_cast<std::size_t>(p_);
    std::size_t end = start + 1;
    while (end < input_.size() && !stops.contains(input_[end])) ++end;
    p_ = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(start, end - start);
  }
  // The run at the pointer (which is never a stop), up to the next stop in `run`, appended
  // percent-encoded: as one copy when none of its bytes needs encoding. Plain bytes, nearly all
  // of a URL, cost one look-up each.
  void append_encoded_run(const RunTable& run) {
    const auto kind_at = [&](std::size_t i) {
      return run.kind[static_cast<unsigned char>(input_[i])];
    };
    const auto start = static_cast<std::size_t>(p_);
    bool plain = kind_at(start) == RunTable::PLAIN;
    std::size_t end = start + 1;
    for (;;) {
      end = detail::end_of_run(run.kind, input_, end);
      if (end == input_.size() || kind_at(end) == RunTable::STOP) break;
      plain = false;
      ++end;
    }
    p_ = static_cast<std::ptrdiff_t>(end) - 1;
    if (plain) {
      out().append(input_, start, end - start);
    } else {
      detail::append_encoded(out(), input_.substr(start, end - start), run.set);
    }
  }
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }

  std::string& out() { return url_.href_; }
  std::string_view written_path() const {
    return std::string_view(url_.href_).substr(url_.path_start_);
  }
  // Starts the href afresh with `scheme` and no host.
  void write_scheme(std::string_view scheme);
  // Marks the end of the scheme written into the href; the URL has no host yet.
  void end_scheme();
  // The href of the base up to `end` (its scheme, authority, and path, query or fragment as far
  // as `end` reaches), leaving out the "/." that keeps the base's path from reading as a host.
  void copy_base(std::size_t end);
  // A reference that is only a query, a fragment or nothing keeps the base's path, and its query
  // unless it brings one; answers whether `c` starts such a reference.
  bool keep_base_path(int c);
  std::size_t base_through_query() const {
    return base_->fragment_start_ != Url::NONE ? base_->fragment_start_ : base_->href_.size();
  }
  void end_authority() { url_.authority_end_ = url_.path_start_ = out().size(); }
  // Writes "//" and the parsed host: the URL has an authority from here on.
  bool write_host(std::string_view text, bool is_opaque);
  void write_empty_host() {
    out() += "//";
    url_.username_end_ = url_.password_end_ = url_.host_start_ = url_.host_end_ = out().size();
    url_.host_kind_ = HostKind::Empty;
    url_.has_host_ = true;
    end_authority();
  }
  void open_segment() {
    if (segment_open_) return;
    segment_start_ = out().size();
    out().push_back('/');
    segment_open_ = true;
  }
  void begin_query() {
    url_.query_start_ = out().size();
    out().push_back('?');
    state_ = State::Query;
  }
  void begin_fragment() {
    url_.fragment_start_ = out().size();
    out().push_back('#');
    state_ = State::Fragment;
  }
  void append_userinfo(std::string_view text);
  bool failed(const char* message) {
    error_.message = message;
    return false;
  }
  void shorten_path();

  std::string_view input_;
  const Url* base_;
  Url url_;
  UrlError error_;
  State state_ = State::SchemeStart;
  std::ptrdiff_t p_ = 0;
  std::size_t run_start_ = 0;      // where the authority, host or file host being read began
  std::size_t segment_start_ = 0;  // the "/" of the path segment being written
  std::uint32_t port_value_ = 0;
  bool port_digits_ = false;
  bool segment_open_ = false;
  bool authority_open_ = false;
  bool special_ = false;
  bool file_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool host_syntax_seen_ = false;  // ":", "[" or "]" in the authority since its last "@"
  bool password_token_seen_ = false;
  bool found_tab_or_newline_ = false;
};

std::expected<Url, UrlError> UrlParser::run() {
  for (p_ = 0;; ++p_) {
    const int c = at(p_);
    if (!step(c)) return std::unexpected(std::move(error_));
    if (p_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  // "/." keeps a path that starts with an empty segment from being read as a host.
  if (!url_.has_host_ && !url_.opaque_path_ && written_path().starts_with("//")) {
    out().insert(url_.path_start_, "/.");
    url_.path_start_ += 2;
    if (url_.query_start_ != Url::NONE) url_.query_start_ += 2;
    if (url_.fragment_start_ != Url::NONE) url_.fragment_start_ += 2;
  }
  return std::move(url_);
}

void UrlParser::write_scheme(std::string_view scheme) {
  out().assign(scheme);
  out().push_back(':');
  end_scheme();
}

void UrlParser::end_scheme() {
  url_.scheme_end_ = out().size() - 1;
  special_ = is_special_scheme(url_.scheme());
  file_ = url_.scheme() == "file";
  url_.has_host_ = false;
  url_.username_end_ = url_.password_end_ = url_.host_start_ = url_.host_end_ = out().size();
  end_authority();
}

void UrlParser::copy_base(std::size_t end) {
  const Url& base = *base_;
  const std::size_t authority_end = base.authority_end_;
  out().assign(base.href_, 0, std::min(end, authority_end));
  url_.scheme_end_ = base.scheme_end_;
  special_ = is_special_scheme(url_.scheme());
  file_ = url_.scheme() == "file";
  url_.username_end_ = base.username_end_;
  url_.password_end_ = base.password_end_;
  url_.host_start_ = base.host_start_;
  url_.host_end_ = base.host_end_;
  url_.host_kind_ = base.host_kind_;
  url_.has_host_ = base.has_host_;
  url_.port_ = base.port_;
  url_.opaque_path_ = base.opaque_path_;
  url_.authority_end_ = url_.path_start_ = authority_end;
  url_.query_start_ = url_.fragment_start_ = Url::NONE;
  if (end <= authority_end) return;
  // Offsets past the path move back by the length of the "/." left out.
  const std::size_t shift = base.path_start_ - authority_end;
  out().append(std::string_view(base.href_).substr(base.path_start_, end - base.path_start_));
  if (base.query_start_ != Url::NONE && base.query_start_ < end) {
    url_.query_start_ = base.query_start_ - shift;
  }
}

bool UrlParser::write_host(std::string_view text, bool is_opaque) {
  if (!authority_open_) {
    out() += "//";
    url_.username_end_ = url_.password_end_ = out().size();
  }
  url_.host_start_ = out().size();
  auto kind = detail::append_host(out(), text, is_opaque);
  if (!kind) {
    error_ = std::move(kind.error());
    return false;
  }
  url_.host_kind_ = *kind;
  url_.host_end_ = out().size();
  url_.has_host_ = true;
  end_authority();
  return true;
}

bool UrlParser::step(int c) {
  if (c == '\t' || c == '\n' || c == '\r') {
    found_tab_or_newline_ = true;
    return false;
  }
  switch (state_) {
    case State::SchemeStart:
      return scheme_start(c);
    case State::Scheme:
      return scheme(c);
    case State::NoScheme:
      return no_scheme(c);
    case State::SpecialRelativeOrAuthority:
      if (c == '/' && at(p_ + 1) == '/') {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        state_ = State::Relative;
        --p_;
      }
      return true;
    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --p_;
      }
      return true;
    case State::Relative:
      return relative(c);
    case State::RelativeSlash:
      return relative_slash(c);
    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && at(p_ + 1) == '/') {
        ++p_;
      } else {
        --p_;
      }
      return true;
    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --p_;
      }
      return true;
    case State::Authority:
      return authority(c);
    case State::Host:
      return host(c);
    case State::Port:
      return port(c);
    case State::File:
      return file(c);
    case State::FileSlash:
      return file_slash(c);
    case State::FileHost:
      return file_host(c);
    case State::PathStart:
      return path_start(c);
    case State::Path:
      return path(c);
    case State::OpaquePath:
      return opaque_path(c);
    case State::Query:
      return query(c);
    case State::Fragment:
      if (c != END) append_encoded_run(FRAGMENT_RUN);
      return true;
  }
  return true;
}

bool UrlParser::scheme_start(int c) {
  if (c != END && is_ascii_alpha(static_cast<unsigned char>(c))) {
    out().push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
    state_ = State::Scheme;
  } else {
    state_ = State::NoScheme;
    --p_;
  }
  return true;
}

bool UrlParser::scheme(int c) {
  if (c != END && SCHEME_BYTES.contains(static_cast<char>(c))) {
    // The whole run of scheme bytes at once.
    const auto start = static_cast<std::size_t>(p_);
    std::size_t end = start;
    while (end < input_.size() && SCHEME_BYTES.contains(input_[end])) ++end;
    const std::size_t written = out().size();
    out().append(input_, start, end - start);
    for (std::size_t i = written; i < out().size(); ++i) {
      out()[i] = static_cast<char>(ascii_lower(static_cast<unsigned char>(out()[i])));
    }
    p_ = static_cast<std::ptrdiff_t>(end) - 1;
    return true;
  }
  if (c != ':') {
    out().clear();
    state_ = State::NoScheme;
    p_ = -1;
    return true;
  }
  out().push_back(':');
  end_scheme();
  if (url_.scheme() == "file") {
    state_ = State::File;
  } else if (special() && base_ != nullptr && base_->scheme() == url_.scheme()) {
    state_ = State::SpecialRelativeOrAuthority;
  } else if (special()) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (at(p_ + 1) == '/') {
    state_ = State::PathOrAuthority;
    ++p_;
  } else {
    url_.opaque_path_ = true;
    state_ = State::OpaquePath;
  }
  return true;
}

bool UrlParser::no_scheme(int c) {
  if (base_ == nullptr || (base_->opaque_path_ && c != '#')) {
    return failed("relative URL without a base");
  }
  if (base_->opaque_path_) {
    copy_base(base_through_query());
    begin_fragment();
  } else {
    state_ = base_->scheme() == "file" ? State::File : State::Relative;
    --p_;
  }
  return true;
}

bool UrlParser::keep_base_path(int c) {
  if (c == '?') {
    copy_base(base_->path_end());
    begin_query();
    return true;
  }
  if (c == '#' || c == END) {
    copy_base(base_through_query());
    if (c == '#') begin_fragment();
    return true;
  }
  return false;
}

bool UrlParser::relative(int c) {
  write_scheme(base_->scheme());
  if (is_slash(c)) {
    state_ = State::RelativeSlash;
    return true;
  }
  if (keep_base_path(c)) return true;
  copy_base(base_->path_end());
  shorten_path();
  state_ = State::Path;
  --p_;
  return true;
}

bool UrlParser::relative_slash(int c) {
  if (special() && (c == '/' || c == '\\')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::Authority;
  } else {
    copy_base(base_->authority_end_);
    state_ = State::Path;
    --p_;
  }
  return true;
}

void UrlParser::append_userinfo(std::string_view text) {
  if (!password_token_seen_) {
    const std::size_t colon = text.find(':');
    detail::append_encoded(out(), text.substr(0, colon), EncodeSet::Userinfo);
    url_.username_end_ = url_.password_end_ = out().size();
    if (colon == std::string_view::npos) return;
    password_token_seen_ = true;
    out().push_back(':');
    text.remove_prefix(colon + 1);
  }
  detail::append_encoded(out(), text, EncodeSet::Userinfo);
  url_.password_end_ = out().size();
}

bool UrlParser::authority(int c) {
  if (!authority_open_) {
    authority_open_ = true;
    out() += "//";
    url_.username_end_ = url_.password_end_ = out().size();
    run_start_ = static_cast<std::size_t>(p_);
  }
  if (c == '@') {
    // An earlier "@" belongs to the credentials.
    if (at_sign_seen_) append_userinfo("%40");
    at_sign_seen_ = true;
    append_userinfo(run_so_far());
    run_start_ = static_cast<std::size_t>(p_) + 1;
    host_syntax_seen_ = false;
  } else if (c == END || c == '?' || c == '#' || is_slash(c)) {
    if (at_sign_seen_ && run_so_far().empty()) return failed("credentials without a host");
    // ":" with no password after it, and "@" with no credentials before it, are not written.
    if (url_.password_end_ == url_.username_end_ + 1) {
      out().pop_back();
      url_.password_end_ = url_.username_end_;
    }
    if (url_.password_end_ != url_.scheme_end_ + 3) out().push_back('@');
    if (!host_syntax_seen_) {
      // A host without port or brackets is written as it is, without being read again.
      const std::string_view text = run_so_far();
      --p_;
      if (special() && text.empty()) return failed("missing host");
      if (!write_host(text, !special())) return false;
      state_ = State::PathStart;
      return true;
    }
    p_ = static_cast<std::ptrdiff_t>(run_start_) - 1;
    state_ = State::Host;
  } else {
    host_syntax_seen_ |= c == ':' || c == '[' || c == ']';
    take_run(special_ ? SPECIAL_AUTHORITY_STOPS : AUTHORITY_STOPS);
  }
  return true;
}

bool UrlParser::host(int c) {
  if (c == ':' && !inside_brackets_) {
    if (run_so_far().empty()) return failed("missing host");
    if (!write_host(run_so_far(), !special())) return false;
    state_ = State::Port;
  } else if (c == END || c == '?' || c == '#' || is_slash(c)) {
    const std::string_view text = run_so_far();
    --p_;
    if (special() && text.empty()) return failed("missing host");
    if (!write_host(text, !special())) return false;
    state_ = State::PathStart;
  } else if (c == '[' || c == ']') {
    inside_brackets_ = c == '[';
  } else {
    take_run(special_ ? SPECIAL_HOST_STOPS : HOST_STOPS);
  }
  return true;
}

bool UrlParser::port(int c) {
  if (c != END && is_ascii_digit(static_cast<unsigned char>(c))) {
    // Saturates: every number past 65535 is equally out of range.
    port_value_ =
        std::min<std::uint32_t>(port_value_ * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
    port_digits_ = true;
    return true;
  }
  if (c == END || c == '?' || c == '#' || is_slash(c)) {
    if (port_digits_) {
      if (port_value_ > 65535) return failed("port out of range");
      const auto number = static_cast<std::uint16_t>(port_value_);
      if (default_port(url_.scheme()) == number) {
        url_.port_.reset();
      } else {
        url_.port_ = number;
        append_port(out(), number);
        end_authority();
      }
    }
    state_ = State::PathStart;
    --p_;
    return true;
  }
  return failed("invalid port");
}

bool UrlParser::file(int c) {
  write_scheme("file");
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
    return true;
  }
  if (base_ == nullptr || base_->scheme() != "file") {
    write_empty_host();
    state_ = State::Path;
    --p_;
    return true;
  }
  if (keep_base_path(c)) return true;
  if (!starts_with_windows_drive_letter(rest_from_pointer())) {
    copy_base(base_->path_end());
    shorten_path();
  } else {
    copy_base(base_->authority_end_);
  }
  state_ = State::Path;
  --p_;
  return true;
}

bool UrlParser::file_slash(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    run_start_ = static_cast<std::size_t>(p_) + 1;
    return true;
  }
  if (base_ != nullptr && base_->scheme() == "file") {
    copy_base(base_->authority_end_);
    const std::string_view base_path = base_->path();
    const std::string_view first_segment =
        base_path.empty() ? base_path : base_path.substr(1, base_path.find('/', 1) - 1);
    if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_path.empty() &&
        is_normalized_windows_drive_letter(first_segment)) {
      out().push_back('/');
      out() += first_segment;
    }
  } else {
    write_empty_host();
  }
  state_ = State::Path;
  --p_;
  return true;
}

bool UrlParser::file_host(int c) {
  if (c != END && c != '/' && c != '\\' && c != '?' && c != '#') return true;
  const std::string_view text = run_so_far();
  --p_;
  if (is_windows_drive_letter(text)) {
    // "file://C:/x" names a drive, not a host: the text becomes the first path segment.
    write_empty_host();
    open_segment();
    out() += text;
    state_ = State::Path;
  } else if (text.empty()) {
    write_empty_host();
    state_ = State::PathStart;
  } else {
    if (!write_host(text, false)) return false;
    if (url_.hostname() == "localhost") {
      out().resize(url_.host_start_);
      url_.host_end_ = url_.host_start_;
      url_.host_kind_ = HostKind::Empty;
      end_authority();
    }
    state_ = State::PathStart;
  }
  return true;
}

bool UrlParser::path_start(int c) {
  if (special()) {
    state_ = State::Path;
    if (c != '/' && c != '\\') --p_;
  } else if (c == '?') {
    begin_query();
  } else if (c == '#') {
    begin_fragment();
  } else if (c != END) {
    state_ = State::Path;
    if (c != '/') --p_;
  }
  return true;
}

bool UrlParser::path(int c) {
  open_segment();
  if (c != END && c != '?' && c != '#' && !is_slash(c)) {
    append_encoded_run(special_ ? SPECIAL_PATH_RUN : PATH_RUN);
    return true;
  }
  segment_open_ = false;
  const bool ends_with_slash = is_slash(c);
  const std::string_view segment = std::string_view(out()).substr(segment_start_ + 1);
  // "." and ".." are looked at where they were written, then taken back out.
  const int dots = dot_segment(segment);
  if (dots != 0) {
    out().resize(segment_start_);
    if (dots == 2) shorten_path();
    if (!ends_with_slash) out().push_back('/');
  } else if (file_ && segment_start_ == url_.path_start_ && is_windows_drive_letter(segment)) {
    out()[segment_start_ + 2] = ':';
  }
  if (c == '?') {
    begin_query();
  } else if (c == '#') {
    begin_fragment();
  }
  return true;
}

bool UrlParser::opaque_path(int c) {
  if (c == '?') {
    begin_query();
  } else if (c == '#') {
    begin_fragment();
  } else if (c == ' ') {
    // A space right before the query or fragment would be lost on reserialization.
    const int next = at(p_ + 1);
    out() += (next == '?' || next == '#') ? "%20" : " ";
  } else if (c != END) {
    append_encoded_run(OPAQUE_PATH_RUN);
  }
  return true;
}

bool UrlParser::query(int c) {
  if (c == END) return true;
  if (c == '#') {
    begin_fragment();
    return true;
  }
  append_encoded_run(special() ? SPECIAL_QUERY_RUN : QUERY_RUN);
  return true;
}

void UrlParser::shorten_path() {
  const std::string_view path = written_path();
  if (path.empty()) return;
  const std::size_t last_slash = path.rfind('/');
  if (file_ && last_slash == 0 && is_normalized_windows_drive_letter(path.substr(1))) {
    return;
  }
  out().resize(url_.path_start_ + last_slash);
}

std::optional<Url> UrlParser::read_ordinary(std::string_view input) {
  const std::string_view scheme = ordinary_scheme(input);
  if (scheme.empty() || !input.substr(scheme.size()).starts_with("://")) return std::nullopt;
  Url url;
  std::string& href = url.href_;
  href.reserve(input.size() + 1);
  href = scheme;
  href += "://";
  const std::size_t scheme_end = scheme.size();
  url.scheme_end_ = scheme_end;
  url.username_end_ = url.password_end_ = url.host_start_ = href.size();

  // The authority: a host, and a port perhaps; no credentials and no brackets.
  const std::size_t host_start = scheme_end + 3;
  const std::size_t host_end = detail::end_of_unmarked(MARK_ORDINARY_HOST_END, input, host_start);
  if (host_end == host_start) return std::nullopt;
  std::size_t i = host_end;
  std::uint32_t port = 0;
  const bool has_port = i < input.size() && input[i] == ':';
  if (has_port) {
    const std::size_t digits_start = ++i;
    while (i < input.size() && is_ascii_digit(static_cast<unsigned char>(input[i]))) {
      port = port * 10 + static_cast<std::uint32_t>(input[i] - '0');
      if (++i - digits_start > 5) return std::nullopt;
    }
    if (i == digits_start || port > 65535) return std::nullopt;
  }
  if (i < input.size() && input[i] != '/' && input[i] != '?' && input[i] != '#') {
    return std::nullopt;
  }
  const auto kind =
      detail::append_host(href, input.substr(host_start, host_end - host_start), false);
  if (!kind) return std::nullopt;
  url.host_kind_ = *kind;
  url.host_end_ = href.size();
  url.has_host_ = true;
  if (has_port && default_port(url.scheme()) != port) {
    url.port_ = static_cast<std::uint16_t>(port);
    append_port(href, *url.port_);
  }
  url.authority_end_ = url.path_start_ = href.size();

  // The path, query and fragment are copied as they are: the empty path of such a URL is "/".
  const std::size_t tail = i;
  if (i == input.size() || input[i] != '/') {
    href.push_back('/');
  } else {
    ++i;
  }
  const std::size_t shift = href.size() - tail;  // an input offset plus this is its href offset
  i = detail::end_of_unmarked(MARK_SPECIAL_PATH_END, input, i);
  if (i < input.size() && input[i] != '?' && input[i] != '#') {
    return std::nullopt;  // a byte to encode, a backslash, tab or newline
  }
  if (has_dot_segment(input.substr(tail, i - tail))) return std::nullopt;
  if (i < input.size() && input[i] == '?') {
    url.query_start_ = i + shift;
    i = detail::end_of_unmarked(MARK_SPECIAL_QUERY_END, input, i + 1);
    if (i < input.size() && input[i] != '#') return std::nullopt;
  }
  if (i < input.size()) {
    url.fragment_start_ = i + shift;
    if (detail::end_of_run(FRAGMENT_RUN.kind, input, i + 1) != input.size()) return std::nullopt;
  }
  href.append(input, tail, input.size() - tail);
  return url;
}

std::expected<Url, UrlError> parse(std::string_view input, const Url* base) {
  input = trim_controls_and_spaces(input);
  if (auto ordinary = UrlParser::read_ordinary(input)) return std::move(*ordinary);
  return detail::parse_in_full(input, base);
}

namespace detail {

std::expected<Url, UrlError> parse_in_full(std::string_view input, const Url* base) {
  input = trim_controls_and_spaces(input);
  // Most URLs have no tab or newline: they are parsed in place, and only one that has them is
  // copied without them and parsed again. Ill-formed UTF-8 is replaced where it is written out.
  UrlParser in_place(input, base);
  auto url = in_place.run();
  if (!in_place.found_tab_or_newline()) return url;
  const std::string cleaned = without_tabs_and_newlines(input);
  return UrlParser(cleaned, base).run();
}

}  // namespace detail

std::expected<Url, UrlError> parse(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base);
  if (!parsed_base) return fail("invalid base URL");
  return parse(input, &*parsed_base);
}

bool Url::is_special() const {
  return is_special_scheme(scheme());
}

std::string_view Url::username() const {
  return has_host_ ? view(scheme_end_ + 3, username_end_) : std::string_view();
}

std::string_view Url::password() const {
  return password_end_ > username_end_ ? view(username_end_ + 1, password_end_)
                                       : std::string_view();
}

std::optional<HostView> Url::host() const {
  if (!has_host_) return std::nullopt;
  return HostView{host_kind_, hostname()};
}

std::optional<std::uint16_t> Url::port_or_default() const {
  return port_ ? port_ : default_port(scheme());
}

std::optional<std::string_view> Url::query() const {
  if (query_start_ == NONE) return std::nullopt;
  return view(query_start_ + 1, fragment_start_ != NONE ? fragment_start_ : href_.size());
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == NONE) return std::nullopt;
  return view(fragment_start_ + 1, href_.size());
}

std::string_view Url::port_text() const {
  return port_ ? view(host_end_ + 1, authority_end_) : std::string_view();
}

std::string_view Url::search() const {
  if (query_start_ == NONE) return {};
  const std::string_view text =
      view(query_start_, fragment_start_ != NONE ? fragment_start_ : href_.size());
  return text.size() > 1 ? text : std::string_view();
}

std::string_view Url::hash() const {
  if (fragment_start_ == NONE) return {};
  const std::string_view text = view(fragment_start_, href_.size());
  return text.size() > 1 ? text : std::string_view();
}

Origin Url::origin() const {
  const std::string_view scheme = this->scheme();
  if (scheme == "blob") {
    auto inner = parse(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return Origin{};
  }
  if (has_tuple_origin(scheme)) {
    return Origin{false, std::string(scheme), std::string(hostname()), port_};
  }
  return Origin{};
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

bool same_origin(const Origin& a, const Origin& b) {
  return !a.opaque && !b.opaque && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool same_origin(const Url& a, const Url& b) {
  if (has_tuple_origin(a.scheme()) && has_tuple_origin(b.scheme())) {
    return a.scheme() == b.scheme() && a.hostname() == b.hostname() && a.port() == b.port();
  }
  return same_origin(a.origin(), b.origin());
}

FormPairs Url::query_pairs() const {
  const auto text = query();
  return text ? parse_form_urlencoded(*text) : FormPairs{};
}

void Url::set_query_pairs(const FormPairs& pairs) {
  const std::size_t end = path_end();
  const std::string_view fragment = fragment_start_ != NONE
                                        ? std::string_view(href_).substr(fragment_start_)
                                        : std::string_view();
  std::string out;
  out.reserve(end + fragment.size() + 64);
  out.append(href_, 0, end);
  query_start_ = NONE;
  if (!pairs.empty()) {
    query_start_ = out.size();
    out.push_back('?');
    append_form_urlencoded(out, pairs);
  }
  fragment_start_ = fragment.empty() ? NONE : out.size();
  out += fragment;
  href_ = std::move(out);
}

}  // namespace velarto::url
