/*
 * Decides whether a page's navigation or new window stays in the shell, goes to the system's
 * browser or mail program, or is dropped. The URL alone is classified first; the hook then weighs
 * that decision by the frame it concerns and turns it into a verdict for the platform. Launches
 * asked for by navigations and by refused new windows pass through the ExternalLaunchGate handed
 * in by the caller, whose record of recent launches is the state kept between calls. The sign-in
 * checks look inside nested, encoded URLs, so that a sign-in leaves for the browser only when its
 * way back is recognised.
 */
#include "navigation/navigation.h"

#include <algorithm>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "url/encoding.h"

#include "base/report.h"
#include "config/build_config.h"
#include "service/service.h"

namespace velarto {

namespace {

// Paths are compared whole and case-sensitively: "/auth/desktop-oauth/" with a trailing slash is
// not the hand-off page.
constexpr std::string_view DESKTOP_OAUTH_PATH = "/auth/desktop-oauth";
constexpr std::string_view GITHUB_AUTHORIZE_PATH = "/login/oauth/authorize";
constexpr std::string_view GOOGLE_AUTHORIZE_PATH = "/o/oauth2/v2/auth";
constexpr std::string_view SUPABASE_AUTHORIZE_PATH = "/auth/v1/authorize";
constexpr std::string_view SUPABASE_CALLBACK_PATH = "/auth/v1/callback";

bool has_no_credentials_or_fragment(const url::Url& url) {
  return !url.has_credentials() && !url.fragment().has_value();
}

// Sorts the caller's vector in place so that equal names become neighbours; the order of the query
// is lost afterwards.
bool has_repeated_name(std::vector<std::string_view>& names) {
  std::ranges::sort(names);
  return std::ranges::adjacent_find(names) != names.end();
}

// A form name as it reads decoded: the name as written when it has nothing to decode (nearly
// always), or else its decoded text, kept in `decoded`.
std::string_view decoded_name(std::string_view name, std::list<std::string>& decoded) {
  if (!url::detail::needs_form_decoding(name)) return name;
  // The result is a view into the list's own string. A std::list never moves its elements, so
  // earlier views stay valid as more names are decoded; a growing vector would break them.
  return decoded.emplace_back(url::decode_form_component(name));
}

// The GitHub or Google authorization URL that a hand-off page may send to the browser.
bool is_provider_authorization_url(const url::Url& target) {
  if (target.scheme() != "https" || !has_no_credentials_or_fragment(target) || !target.host() ||
      target.port_or_default() != 443) {
    return false;
  }
  const std::string_view path = target.path();
  const std::string_view host = target.hostname();
  // Path and host must belong to the same provider: GitHub's path on Google's host is refused.
  const bool github = path == GITHUB_AUTHORIZE_PATH && host == config::GITHUB_AUTHORIZATION_HOST;
  const bool google = path == GOOGLE_AUTHORIZE_PATH && host == config::GOOGLE_AUTHORIZATION_HOST;
  if (!github && !google) return false;
  // Every name is read decoded; of the values only redirect_uri's.
  std::list<std::string> decoded;
  std::vector<std::string_view> names;
  names.reserve(8);  // an authorization URL has about five
  std::string_view redirect_text;
  bool redirect_seen = false;
  url::for_each_form_segment(target.query().value_or(""), [&](std::string_view segment) {
    const auto [name, value] = url::split_form_pair(segment);
    names.push_back(decoded_name(name, decoded));
    if (names.back() == "redirect_uri") {
      // Still encoded, and a view into the query of `target`. A later redirect_uri would overwrite
      // it, which is harmless only because repeated names are refused below.
      redirect_text = value;
      redirect_seen = true;
    }
    return true;
  });
  // Names are compared decoded, so "redirect_uri=a&redirect%5Furi=b" counts as a repeat. Any
  // repeated name refuses the URL, since two readers could each pick a different one of the
  // values.
  if (!redirect_seen || has_repeated_name(names)) return false;
  const auto redirect = url::parse(url::decode_form_component(redirect_text));
  return redirect && is_supabase_callback_url(*redirect);
}

// The value of a form query's only pair when that pair is named "url", decoded.
std::optional<std::string> sole_url_value(std::string_view query) {
  std::string_view sole;
  int segments = 0;
  url::for_each_form_segment(query, [&](std::string_view segment) {
    sole = segment;
    // The walk ends at the second pair, as the count is then already enough to refuse: "url=x&a=1"
    // stops with segments at 2.
    return ++segments < 2;
  });
  if (segments != 1) return std::nullopt;
  const auto [name, value] = url::split_form_pair(sole);
  if (url::decode_form_component(name) != "url") return std::nullopt;
  return url::decode_form_component(value);
}

// The sign-in hand-off: the service page names the provider URL in its only query pair "url".
std::optional<url::Url> sign_in_hand_off_target(const url::Url& url) {
  if (!is_desktop_oauth_page(url) || !has_no_credentials_or_fragment(url)) return std::nullopt;
  const auto provider_text = sole_url_value(url.query().value_or(""));
  if (!provider_text) return std::nullopt;
  auto target = url::parse(*provider_text);
  // The provider URL has been decoded once, as the value of "url"; its own redirect_uri is a level
  // deeper and gets its own decoding in the check.
  if (!target || !is_provider_authorization_url(*target)) return std::nullopt;
  return std::move(*target);
}

bool is_supabase_authorize_url(const url::Url& url) {
  return url.scheme() == "https" && url.path() == SUPABASE_AUTHORIZE_PATH && url.host() &&
         is_supabase_project_host(url.hostname()) && !url.has_credentials() && !url.port();
}

// A Supabase sign-in start goes to the browser only when it will come back to the shell: its one
// redirect_to is a sign-in callback link.
NavigationDecision decide_supabase_authorize(const url::Url& url) {
  std::string_view redirect_text;
  int redirects = 0;
  url::for_each_form_segment(url.query().value_or(""), [&](std::string_view segment) {
    const auto [name, value] = url::split_form_pair(segment);
    if (url::decode_form_component(name) != "redirect_to") return true;
    redirect_text = value;
    return ++redirects < 2;
  });
  // With no redirect_to, or with two, the sign-in simply goes on inside the shell. Falling back to
  // allow, not block, holds for every case here that does not lead to the browser.
  if (redirects != 1) return NavigationDecision::allow();
  const auto redirect = url::parse(url::decode_form_component(redirect_text));
  if (redirect && is_app_auth_callback_link(*redirect)) {
    return NavigationDecision::open_externally(url);
  }
  return NavigationDecision::allow();
}

}  // namespace

bool is_desktop_oauth_page(const url::Url& url) {
  return is_service_origin(url) && url.path() == DESKTOP_OAUTH_PATH;
}

bool is_supabase_project_host(std::string_view host) {
  const std::string_view suffix = config::SUPABASE_PROJECT_SUFFIX;
  // The size test must come first, as it keeps the index below from wrapping around. The shortest
  // host accepted is one character, a dot and the suffix; the bare suffix fails on size, and "x"
  // joined to the suffix without a dot fails too.
  return host.size() >= suffix.size() + 2 && host.ends_with(suffix) &&
         host[host.size() - suffix.size() - 1] == '.';
}

bool is_supabase_callback_url(const url::Url& url) {
  return url.scheme() == "https" && url.host() && is_supabase_project_host(url.hostname()) &&
         url.path() == SUPABASE_CALLBACK_PATH && !url.has_credentials() && !url.port() &&
         !url.query() && !url.fragment();
}

bool is_app_auth_callback_link(const url::Url& url) {
  if (url.scheme() != config::DEEP_LINK_SCHEME || url.hostname() != "auth-callback" ||
      !url.path().empty() || url.has_credentials() || url.port() || url.fragment()) {
    return false;
  }
  bool window_seen = false;
  bool next_seen = false;
  // Both pairs are optional and may come in either order, but any other or repeated pair ends the
  // walk with false. "window=main&next=/inbox" passes, while "window=main&window=quick" fails at
  // its second pair because window_seen is already set.
  return url::for_each_form_segment(url.query().value_or(""), [&](std::string_view segment) {
    const auto [name, value] = url::parse_form_pair(segment);
    if (name == "window" && !window_seen && (value == "main" || value == "quick")) {
      window_seen = true;
    } else if (name == "next" && !next_seen && is_safe_relative_path(value)) {
      next_seen = true;
    } else {
      return false;
    }
    return true;
  });
}

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // URL parsers read "//host" as another host, and for web addresses they treat a backslash like a
  // slash, so "/\host" would leave the service as well.
  if (path.size() >= 2 && (path[1] == '/' || path[1] == '\\')) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Where char is signed, a byte such as 0xC3 would be negative and fall under the
    // control-character test, refusing every path with an accented letter.
    const auto c = static_cast<unsigned char>(path[i]);
    // URL parsers drop tabs and line breaks, so a tab between two slashes would get past the test
    // above and still end up as "//".
    if (c <= 0x1F || c == 0x7F) return false;
    // U+0080 to U+009F are encoded in UTF-8 as C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < path.size()) {
      const auto next = static_cast<unsigned char>(path[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

namespace {

bool is_mail_field_for_handler(std::string_view encoded_name) {
  // Decoded before comparing, so that "%53ubject" is recognised as "Subject"; letter case is
  // ignored.
  const std::string name = url::percent_decode(encoded_name);
  return std::ranges::any_of(MAIL_FIELDS_FOR_HANDLER, [&name](std::string_view field) {
    return url::detail::iequals_ascii(name, field);
  });
}

}  // namespace

url::Url mail_link_for_handler(const url::Url& url) {
  if (url.scheme() != "mailto" || (!url.query() && !url.fragment())) return url;
  // The serialised URL up to its query: the recipients, as the page wrote them.
  const std::string& href = url.href();
  // A missing mark gives npos, the largest value, so min picks whichever mark comes first. The
  // fragment is cut off here and never added back.
  const std::string recipients = href.substr(0, std::min(href.find('?'), href.find('#')));
  // Fields are kept as written: mail links encode "+" literally, unlike forms.
  std::string kept;
  std::string_view rest = url.query() ? std::string_view(*url.query()) : std::string_view();
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('&'), rest.size());
    const std::string_view field = rest.substr(0, end);
    // Clamped so that the last field empties `rest` and ends the loop: "a=1&b=2" loses 4
    // characters, then "b=2" loses min(4, 3) = 3.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!is_mail_field_for_handler(field.substr(0, field.find('=')))) continue;
    kept += kept.empty() ? "?" : "&";
    kept += field;
  }
  if (auto cleaned = url::parse(recipients + kept)) return std::move(*cleaned);
  if (auto bare = url::parse(recipients)) return std::move(*bare);
  return url;
}

bool ExternalLaunchGate::admit(bool user_activated, Clock::time_point now) {
  if (!user_activated) return false;
  // Once the ring is full, next_ points at its oldest launch. With three slots filled at 0.0, 0.2
  // and 0.4 s, a try at 0.9 s is refused and one at 1.0 s passes. Refused tries are not recorded,
  // so they do not lengthen the wait.
  if (launches_ == recent_.size() && now - recent_[next_] < std::chrono::seconds(1)) return false;
  recent_[next_] = now;
  next_ = (next_ + 1) % recent_.size();
  launches_ = std::min(launches_ + 1, recent_.size());
  return true;
}

bool is_frame_document_url(const url::Url& url) {
  const std::string_view scheme = url.scheme();
  return scheme == "about" || scheme == "data" || scheme == "blob";
}

NavigationDecision decide_navigation(const url::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme == "mailto" || scheme == "tel") return NavigationDecision::open_externally(url);
  if (scheme != "http" && scheme != "https") return NavigationDecision::block();
  // Has to precede the block below, which would otherwise stop valid hand-offs too. The browser
  // gets the provider's URL, not the service page that carried it.
  if (auto target = sign_in_hand_off_target(url)) {
    return NavigationDecision::open_externally(std::move(*target));
  }
  if (is_desktop_oauth_page(url)) return NavigationDecision::block();
  if (is_supabase_authorize_url(url)) return decide_supabase_authorize(url);
  return NavigationDecision::allow();
}

void open_external_url(platform::App& app, const url::Url& url) {
  const std::string_view scheme = url.scheme();
  // New-window requests arrive here without passing decide_navigation, so the scheme is checked
  // again; a "file:" link, for example, is dropped silently.
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return;
  // Only a mail link is rewritten; any other URL is handed over as it is, without a copy.
  std::optional<url::Url> mail_link;
  if (scheme == "mailto") mail_link = mail_link_for_handler(url);
  const url::Url& target = mail_link ? *mail_link : url;
  if (auto opened = app.open_external(target.href()); !opened) {
    report("failed to open external URL", opened.error().message);
  }
}

platform::NavigationVerdict apply_navigation_decision(platform::App& app, ExternalLaunchGate& gate,
                                                      const NavigationDecision& decision,
                                                      bool user_activated) {
  switch (decision.kind) {
    case NavigationDecision::Kind::Allow:
      return platform::NavigationVerdict::Proceed;
    case NavigationDecision::Kind::OpenExternally:
      // The navigation is cancelled whether or not the gate admits the launch, so without a user's
      // action nothing opens and the page stays where it is.
      if (gate.admit(user_activated)) open_external_url(app, decision.target);
      return platform::NavigationVerdict::Cancel;
    case NavigationDecision::Kind::Block:
      break;
  }
  return platform::NavigationVerdict::Cancel;
}

platform::NavigationVerdict navigation_policy_hook(platform::App& app, ExternalLaunchGate& gate,
                                                   const platform::NavigationRequest& request) {
  switch (request.frame) {
    case platform::NavigationFrame::Undecided:
      // A frame's own documents wait for their response, which tells a frame from the top.
      if (is_frame_document_url(request.url)) return platform::NavigationVerdict::Proceed;
      return apply_navigation_decision(app, gate, decide_navigation(request.url),
                                       request.user_activated);
    case platform::NavigationFrame::Top:
      // Only a verdict is given here and nothing is launched. An about:, data: or blob: document
      // that was let through while undecided is cancelled now if it turns out to be the top one.
      return decide_navigation(request.url).kind == NavigationDecision::Kind::Allow
                 ? platform::NavigationVerdict::Proceed
                 : platform::NavigationVerdict::Cancel;
    // Frames inside a page load whatever they ask for; the URL rules guard the top document only.
    case platform::NavigationFrame::Sub:
      break;
  }
  return platform::NavigationVerdict::Proceed;
}

namespace {

platform::NewWindowVerdict new_window_rule(platform::App& app, ExternalLaunchGate& gate,
                                           const platform::NavigationRequest& request,
                                           bool (*allowed)(const url::Url&)) {
  if (allowed(request.url)) return platform::NewWindowVerdict::Allow;
  // The window is denied either way; the browser is an extra that needs the user's action and room
  // in the gate.
  if (gate.admit(request.user_activated)) open_external_url(app, request.url);
  return platform::NewWindowVerdict::Deny;
}

}  // namespace

platform::NewWindowVerdict service_new_window_rule(platform::App& app, ExternalLaunchGate& gate,
                                                   const platform::NavigationRequest& request) {
  return new_window_rule(app, gate, request, is_service_url);
}

platform::NewWindowVerdict same_origin_new_window_rule(platform::App& app, ExternalLaunchGate& gate,
                                                       const platform::NavigationRequest& request) {
  return new_window_rule(app, gate, request, is_service_origin);
}

// Unlike the two rules above, this one launches nothing: the request simply ends.
platform::NewWindowVerdict deny_new_window_rule(const platform::NavigationRequest&) {
  return platform::NewWindowVerdict::Deny;
}

}  // namespace velarto
