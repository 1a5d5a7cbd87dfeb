// The URL parser's state machine and the URL serializer.
//
// The parser works on UTF-8 bytes rather than code points: every character that steers the state
// machine is ASCII, and every percent-encode set contains all non-ASCII code points, so encoding a
// multi-byte sequence byte by byte gives the same text as encoding its code point.
#include "url/url.h"

#include <algorithm>
#include <array>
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

constexpr StopSet PATH_STOPS{"/?#"};
constexpr StopSet SPECIAL_PATH_STOPS{"/\\?#"};
constexpr StopSet QUERY_STOPS{"#"};
constexpr StopSet AUTHORITY_STOPS{"@/?#"};
constexpr StopSet SPECIAL_AUTHORITY_STOPS{"@/\\?#"};
constexpr StopSet HOST_STOPS{":[]/?#"};
constexpr StopSet SPECIAL_HOST_STOPS{":[]/\\?#"};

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

bool is_single_dot_segment(std::string_view s) {
  return s == "." || detail::iequals_ascii(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || detail::iequals_ascii(s, ".%2e") || detail::iequals_ascii(s, "%2e.") ||
         detail::iequals_ascii(s, "%2e%2e");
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

// One pass over the input (find_first_of would search the set once per byte).
bool has_tab_or_newline(std::string_view input) {
  return std::ranges::any_of(input, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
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
  UrlParser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  std::expected<Url, UrlError> run();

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

  // Each step handles the byte at `p_` (or END) and may move `p_` back; an error ends parsing.
  std::optional<UrlError> step(int c);
  std::optional<UrlError> scheme_start(int c);
  std::optional<UrlError> scheme(int c);
  std::optional<UrlError> no_scheme(int c);
  std::optional<UrlError> relative(int c);
  std::optional<UrlError> relative_slash(int c);
  std::optional<UrlError> authority(int c);
  std::optional<UrlError> host(int c);
  std::optional<UrlError> port(int c);
  std::optional<UrlError> file(int c);
  std::optional<UrlError> file_slash(int c);
  std::optional<UrlError> file_host(int c);
  std::optional<UrlError> path_start(int c);
  std::optional<UrlError> path(int c);
  std::optional<UrlError> opaque_path(int c);
  std::optional<UrlError> query(int c);

  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : END;
  }
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view();
  }
  std::string_view rest_from_pointer() const {
    const auto here = static_cast<std::size_t>(p_);
    return here < input_.size() ? input_.substr(here) : std::string_view();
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
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  void shorten_path();

  std::string_view input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::ptrdiff_t p_ = 0;
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

std::expected<Url, UrlError> UrlParser::run() {
  for (p_ = 0;; ++p_) {
    const int c = at(p_);
    if (auto error = step(c)) return std::unexpected(std::move(*error));
    if (p_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  url_.update_href();
  return std::move(url_);
}

std::optional<UrlError> UrlParser::step(int c) {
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
      return std::nullopt;
    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --p_;
      }
      return std::nullopt;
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
      return std::nullopt;
    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --p_;
      }
      return std::nullopt;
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
      if (c != END) {
        detail::append_encoded(*url_.fragment_, input_.substr(static_cast<std::size_t>(p_)),
                               EncodeSet::Fragment);
        p_ = static_cast<std::ptrdiff_t>(input_.size()) - 1;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::scheme_start(int c) {
  if (c != END && is_ascii_alpha(static_cast<unsigned char>(c))) {
    buffer_.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
    state_ = State::Scheme;
  } else {
    state_ = State::NoScheme;
    --p_;
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::scheme(int c) {
  if (c != END &&
      (is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) {
    buffer_.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
    return std::nullopt;
  }
  if (c != ':') {
    buffer_.clear();
    state_ = State::NoScheme;
    p_ = -1;
    return std::nullopt;
  }
  set_scheme(std::move(buffer_));
  buffer_.clear();
  if (url_.scheme_ == "file") {
    state_ = State::File;
  } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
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
  return std::nullopt;
}

std::optional<UrlError> UrlParser::no_scheme(int c) {
  if (base_ == nullptr || (base_->opaque_path_ && c != '#')) {
    return UrlError{"relative URL without a base"};
  }
  if (base_->opaque_path_) {
    set_scheme(base_->scheme_);
    url_.opaque_path_ = true;
    url_.opaque_path_text_ = base_->opaque_path_text_;
    url_.query_ = base_->query_;
    url_.fragment_ = "";
    state_ = State::Fragment;
  } else {
    state_ = base_->scheme_ == "file" ? State::File : State::Relative;
    --p_;
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::relative(int c) {
  set_scheme(base_->scheme_);
  if (is_slash(c)) {
    state_ = State::RelativeSlash;
    return std::nullopt;
  }
  copy_authority_from_base();
  url_.path_segments_ = base_->path_segments_;
  url_.query_ = base_->query_;
  if (c == '?') {
    url_.query_ = "";
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment_ = "";
    state_ = State::Fragment;
  } else if (c != END) {
    url_.query_.reset();
    shorten_path();
    state_ = State::Path;
    --p_;
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::relative_slash(int c) {
  if (special() && (c == '/' || c == '\\')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::Authority;
  } else {
    copy_authority_from_base();
    state_ = State::Path;
    --p_;
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::authority(int c) {
  if (c == '@') {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char ch : buffer_) {
      if (ch == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
      detail::append_encoded(target, static_cast<unsigned char>(ch), EncodeSet::Userinfo);
    }
    buffer_.clear();
  } else if (c == END || c == '?' || c == '#' || is_slash(c)) {
    if (at_sign_seen_ && buffer_.empty()) return UrlError{"credentials without a host"};
    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::Host;
  } else {
    buffer_ += take_run(special_ ? SPECIAL_AUTHORITY_STOPS : AUTHORITY_STOPS);
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::host(int c) {
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return UrlError{"missing host"};
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return parsed.error();
    url_.host_ = std::move(*parsed);
    buffer_.clear();
    state_ = State::Port;
  } else if (c == END || c == '?' || c == '#' || is_slash(c)) {
    --p_;
    if (special() && buffer_.empty()) return UrlError{"missing host"};
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return parsed.error();
    url_.host_ = std::move(*parsed);
    buffer_.clear();
    state_ = State::PathStart;
  } else if (c == '[' || c == ']') {
    inside_brackets_ = c == '[';
    buffer_.push_back(static_cast<char>(c));
  } else {
    buffer_ += take_run(special_ ? SPECIAL_HOST_STOPS : HOST_STOPS);
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::port(int c) {
  if (c != END && is_ascii_digit(static_cast<unsigned char>(c))) {
    buffer_.push_back(static_cast<char>(c));
    return std::nullopt;
  }
  if (c == END || c == '?' || c == '#' || is_slash(c)) {
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char digit : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        if (value > 65535) return UrlError{"port out of range"};
      }
      const auto number = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme_) == number) {
        url_.port_.reset();
      } else {
        url_.port_ = number;
      }
      buffer_.clear();
    }
    state_ = State::PathStart;
    --p_;
    return std::nullopt;
  }
  return UrlError{"invalid port"};
}

std::optional<UrlError> UrlParser::file(int c) {
  set_scheme("file");
  url_.host_ = Host{HostKind::Empty, ""};
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
    return std::nullopt;
  }
  if (base_ == nullptr || base_->scheme_ != "file") {
    state_ = State::Path;
    --p_;
    return std::nullopt;
  }
  url_.host_ = base_->host_;
  url_.path_segments_ = base_->path_segments_;
  url_.query_ = base_->query_;
  if (c == '?') {
    url_.query_ = "";
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment_ = "";
    state_ = State::Fragment;
  } else if (c != END) {
    url_.query_.reset();
    if (!starts_with_windows_drive_letter(rest_from_pointer())) {
      shorten_path();
    } else {
      url_.path_segments_.clear();
    }
    state_ = State::Path;
    --p_;
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::file_slash(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    return std::nullopt;
  }
  if (base_ != nullptr && base_->scheme_ == "file") {
    url_.host_ = base_->host_;
    if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->path_segments_.empty() &&
        is_normalized_windows_drive_letter(base_->path_segments_.front())) {
      url_.path_segments_.push_back(base_->path_segments_.front());
    }
  }
  state_ = State::Path;
  --p_;
  return std::nullopt;
}

std::optional<UrlError> UrlParser::file_host(int c) {
  if (c != END && c != '/' && c != '\\' && c != '?' && c != '#') {
    buffer_.push_back(static_cast<char>(c));
    return std::nullopt;
  }
  --p_;
  if (is_windows_drive_letter(buffer_)) {
    // "file://C:/x" names a drive, not a host: the buffer becomes the first path segment.
    state_ = State::Path;
  } else if (buffer_.empty()) {
    url_.host_ = Host{HostKind::Empty, ""};
    state_ = State::PathStart;
  } else {
    auto parsed = parse_host(buffer_, false);
    if (!parsed) return parsed.error();
    if (parsed->serialized == "localhost") *parsed = Host{HostKind::Empty, ""};
    url_.host_ = std::move(*parsed);
    buffer_.clear();
    state_ = State::PathStart;
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::path_start(int c) {
  if (special()) {
    state_ = State::Path;
    if (c != '/' && c != '\\') --p_;
  } else if (c == '?') {
    url_.query_ = "";
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment_ = "";
    state_ = State::Fragment;
  } else if (c != END) {
    state_ = State::Path;
    if (c != '/') --p_;
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::path(int c) {
  if (c != END && c != '?' && c != '#' && !is_slash(c)) {
    detail::append_encoded(buffer_, take_run(special_ ? SPECIAL_PATH_STOPS : PATH_STOPS),
                           EncodeSet::Path);
    return std::nullopt;
  }
  const bool ends_with_slash = is_slash(c);
  if (is_double_dot_segment(buffer_)) {
    shorten_path();
    if (!ends_with_slash) url_.path_segments_.emplace_back();
  } else if (is_single_dot_segment(buffer_)) {
    if (!ends_with_slash) url_.path_segments_.emplace_back();
  } else {
    if (url_.scheme_ == "file" && url_.path_segments_.empty() && is_windows_drive_letter(buffer_)) {
      buffer_[1] = ':';
    }
    url_.path_segments_.push_back(std::move(buffer_));
  }
  buffer_.clear();
  if (c == '?') {
    url_.query_ = "";
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment_ = "";
    state_ = State::Fragment;
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::opaque_path(int c) {
  if (c == '?') {
    url_.query_ = "";
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment_ = "";
    state_ = State::Fragment;
  } else if (c == ' ') {
    // A space right before the query or fragment would be lost on reserialization.
    const int next = at(p_ + 1);
    url_.opaque_path_text_ += (next == '?' || next == '#') ? "%20" : " ";
  } else if (c != END) {
    detail::append_encoded(url_.opaque_path_text_, static_cast<unsigned char>(c),
                           EncodeSet::C0Control);
  }
  return std::nullopt;
}

std::optional<UrlError> UrlParser::query(int c) {
  if (c != '#' && c != END) {
    buffer_ += take_run(QUERY_STOPS);
    return std::nullopt;
  }
  detail::append_encoded(*url_.query_, buffer_,
                         special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
  buffer_.clear();
  if (c == '#') {
    url_.fragment_ = "";
    state_ = State::Fragment;
  }
  return std::nullopt;
}

void UrlParser::shorten_path() {
  auto& segments = url_.path_segments_;
  if (url_.scheme_ == "file" && segments.size() == 1 &&
      is_normalized_windows_drive_letter(segments.front())) {
    return;
  }
  if (!segments.empty()) segments.pop_back();
}

std::expected<Url, UrlError> parse(std::string_view input, const Url* base) {
  input = trim_controls_and_spaces(input);
  // Most URLs need no cleaning: parse them in place.
  if (!has_tab_or_newline(input) && detail::is_valid_utf8(input)) {
    return UrlParser(input, base).run();
  }
  std::string cleaned = without_tabs_and_newlines(input);
  if (!detail::is_valid_utf8(cleaned)) cleaned = sanitize_utf8(cleaned);
  return UrlParser(cleaned, base).run();
}

std::expected<Url, UrlError> parse(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base);
  if (!parsed_base) return fail("invalid base URL");
  return parse(input, &*parsed_base);
}

bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

std::string_view Url::hostname() const {
  return host_ ? std::string_view(host_->serialized) : std::string_view();
}

std::optional<std::uint16_t> Url::port_or_default() const {
  return port_ ? port_ : default_port(scheme_);
}

std::string Url::path() const {
  if (opaque_path_) return opaque_path_text_;
  std::string out;
  for (const auto& segment : path_segments_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::host_and_port() const {
  if (!host_) return "";
  if (!port_) return host_->serialized;
  return host_->serialized + ":" + std::to_string(*port_);
}

std::string Url::port_text() const {
  return port_ ? std::to_string(*port_) : "";
}

std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : "";
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : "";
}

void Url::update_href() {
  std::string out = scheme_;
  out.push_back(':');
  if (host_) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += host_->serialized;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  }
  // "/." keeps a path that starts with an empty segment from being read as a host.
  if (!host_ && !opaque_path_ && path_segments_.size() > 1 && path_segments_.front().empty()) {
    out += "/.";
  }
  out += path();
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  href_ = std::move(out);
}

Origin Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(path());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return Origin{};
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return Origin{false, scheme_, host_ ? host_->serialized : "", port_};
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

FormPairs Url::query_pairs() const {
  return query_ ? parse_form_urlencoded(*query_) : FormPairs{};
}

void Url::set_query_pairs(const FormPairs& pairs) {
  if (pairs.empty()) {
    query_.reset();
  } else {
    query_ = serialize_form_urlencoded(pairs);
  }
  update_href();
}

}  // namespace velarto::url
