#include "deeplink/deeplink.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "base/report.h"
#include "config/build_config.h"
#include "navigation/navigation.h"
#include "service/service.h"
#include "windows/main_window.h"
#include "windows/quick_composer.h"
#include "windows/splash.h"

namespace velarto {

namespace {

// Scheme, host part, path and the parts that must be absent. The parser lower-cases the scheme
// but leaves the host part of a non-special scheme as written, so the host is compared byte for
// byte, case included.
bool has_callback_shape(const url::Url& link, std::string_view host) {
  if (link.scheme() != config::DEEP_LINK_SCHEME || !link.host() || link.hostname() != host) {
    return false;
  }
  const std::string_view path = link.path();
  return (path.empty() || path == "/") && !link.has_credentials() && !link.port() &&
         !link.fragment();
}

// Reads the query's pairs in order, one at a time, exactly as the form-urlencoded parser would.
// `visit` answers false to stop; the walk then answers false too.
template <class Visit>
bool for_each_query_pair(const url::Url& link, Visit&& visit) {
  if (!link.query()) return true;
  return url::for_each_form_segment(*link.query(), [&visit](std::string_view segment) {
    url::FormPair pair = url::parse_form_pair(segment);
    return visit(pair.first, pair.second);
  });
}

bool is_integration_value(std::string_view value) {
  return !value.empty() && value.size() <= INTEGRATION_VALUE_MAX &&
         std::ranges::all_of(value, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_';
         });
}

// The service page a provider's callback lands on, parsed once; nothing for an unknown provider.
const url::Url* integration_service_page(std::string_view provider) {
  static const url::Url slack = service_url(SLACK_CALLBACK_PATH);
  static const url::Url slack_org = service_url(SLACK_ORG_CALLBACK_PATH);
  if (provider == "slack") return &slack;
  if (provider == "slack-org") return &slack_org;
  return nullptr;
}

const url::Url& auth_callback_page() {
  static const url::Url page = service_url(AUTH_CALLBACK_PATH);
  return page;
}

// Reads the new-URL event without building a document: only a flat array of strings that all
// parse as URLs is kept, and anything else stops the reading at once, so deep nesting or a long
// array of numbers costs nothing beyond the text already read. The texts go into one buffer.
class UrlArrayReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string_view text(std::size_t index) const {
    const auto [offset, size] = spans_[index];
    return std::string_view(pool_).substr(offset, size);
  }
  std::size_t size() const { return spans_.size(); }

  bool start_array(std::size_t) override {
    if (state_ != State::Before) return false;
    state_ = State::Inside;
    return true;
  }
  bool end_array() override {
    state_ = State::After;
    return true;
  }
  bool string(string_t& value) override {
    if (state_ != State::Inside || !url::parse(value)) return false;
    spans_.emplace_back(pool_.size(), value.size());
    pool_ += value;
    return true;
  }

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // One flat array: a second opening bracket can only be a nested array.
  enum class State : std::uint8_t { Before, Inside, After };
  State state_ = State::Before;
  std::string pool_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

}  // namespace

std::optional<url::Url> integration_callback_target(const url::Url& link) {
  if (!has_callback_shape(link, INTEGRATION_CALLBACK_HOST)) return std::nullopt;
  std::optional<std::string> state;
  std::optional<std::string> code;
  std::optional<std::string> error;
  const url::Url* service_page = nullptr;
  const bool complete = for_each_query_pair(link, [&](std::string& name, std::string& value) {
    if (name == "provider") {
      if (service_page != nullptr) return false;
      service_page = integration_service_page(value);
      return service_page != nullptr;
    }
    std::optional<std::string>* slot = name == "state"   ? &state
                                       : name == "code"  ? &code
                                       : name == "error" ? &error
                                                         : nullptr;
    if (slot == nullptr || slot->has_value() || !is_integration_value(value)) return false;
    *slot = std::move(value);
    return true;
  });
  if (!complete || service_page == nullptr || !state || (!code && !error)) return std::nullopt;

  url::FormPairs pairs{{"desktop", "1"}, {"state", std::move(*state)}};
  if (code) pairs.emplace_back("code", std::move(*code));
  if (error) pairs.emplace_back("error", std::move(*error));
  url::Url target = *service_page;
  target.set_query_pairs(pairs);
  return target;
}

std::optional<AuthCallback> auth_callback_target(const url::Url& link) {
  if (!has_callback_shape(link, AUTH_CALLBACK_HOST)) return std::nullopt;
  // Each of the seven known names at most once; any other name ends the walk.
  static constexpr std::array<std::string_view, 7> KNOWN = {
      "code", "error", "error_code", "error_description", "sb_flow_id", "next", "window"};
  std::bitset<KNOWN.size()> seen;
  url::FormPairs forwarded;
  forwarded.reserve(KNOWN.size());
  bool code_seen = false;
  bool error_seen = false;
  bool detail_seen = false;
  std::string_view window_label = MAIN_LABEL;
  const bool complete = for_each_query_pair(link, [&](std::string& name, std::string& value) {
    const auto known = std::ranges::find(KNOWN, name);
    if (known == KNOWN.end()) return false;
    const auto index = static_cast<std::size_t>(known - KNOWN.begin());
    if (seen.test(index)) return false;
    seen.set(index);
    if (name == "code" || name == "error") {
      if (value.empty()) return false;
      (name == "code" ? code_seen : error_seen) = true;
    } else if (name == "error_code" || name == "error_description") {
      detail_seen = true;
    } else if (name == "sb_flow_id") {
      if (value.empty()) return false;
    } else if (name == "next") {
      // An unsafe return path is dropped; the sign-in itself still completes.
      if (!is_safe_relative_path(value)) return true;
    } else if (name == "window") {
      if (value == "quick") {
        window_label = QUICK_LABEL;
      } else if (value != "main") {
        return false;
      }
      return true;
    } else {
      return false;
    }
    forwarded.emplace_back(std::move(name), std::move(value));
    return true;
  });
  if (!complete || code_seen == error_seen || (detail_seen && !error_seen)) return std::nullopt;

  url::Url target = auth_callback_page();
  target.set_query_pairs(forwarded);
  return AuthCallback{window_label, std::move(target)};
}

bool route_deep_link(platform::App& app, const url::Url& link) {
  if (auto target = integration_callback_target(link)) {
    open_in_main_window(app, *target);
    return true;
  }
  const auto callback = auth_callback_target(link);
  if (!callback) return false;

  platform::WindowRef window = app.find_window(callback->window_label);
  if (!window) window = app.find_window(MAIN_LABEL);
  if (!window) {
    report("window is unavailable for auth callback");
    return true;
  }
  activate_app(app);
  // While start-up is still loading the user stays on the splash; its finish shows the main
  // window, which by then is on the callback page.
  if (!bring_splash_forward(app)) show_unminimize_focus(*window);
  // The error text is the platform's and never holds the URL, whose code is a secret.
  if (auto navigated = window->navigate(callback->target); !navigated) {
    report("failed to navigate auth callback", navigated.error().message);
  }
  return true;
}

bool route_deep_link_list(platform::App& app, std::span<const url::Url> links) {
  for (const url::Url& link : links) {
    if (route_deep_link(app, link)) return true;
  }
  return false;
}

void on_deep_link_event(platform::App& app, std::string_view payload) {
  // The JSON reader takes a NUL byte for the end of the text; in JSON it can only be an error.
  if (payload.find('\0') != std::string_view::npos) return;
  UrlArrayReader reader;
  if (!nlohmann::json::sax_parse(payload.begin(), payload.end(), &reader)) return;
  // Every text is known to parse; each is parsed again only when its turn comes, and the routing
  // stops after the first link handled.
  for (std::size_t i = 0; i < reader.size(); ++i) {
    const auto link = url::parse(reader.text(i));
    if (link && route_deep_link(app, *link)) return;
  }
}

platform::Result<> route_launch_links(platform::App& app) {
  auto texts = app.launch_urls();
  if (!texts) return std::unexpected(texts.error());
  std::vector<url::Url> links;
  for (const std::string& text : *texts) {
    if (auto link = url::parse(text)) links.push_back(std::move(*link));
  }
  route_deep_link_list(app, links);
  return {};
}

void register_deep_link_handler(platform::App& app) {
  app.on_deep_link_event([&app](std::string_view payload) { on_deep_link_event(app, payload); });
}

}  // namespace velarto
