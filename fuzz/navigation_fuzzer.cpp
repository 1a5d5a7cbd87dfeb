// Every navigation a page starts is judged from its URL alone, and a page can put anything in a
// URL. Whatever it holds: the decision ends in bounded time; a URL handed to the desktop is of a
// scheme the desktop may open and reads back as itself; only web pages load in the window; the
// popups' desktop actions match only their own page of the service; a mail link reaches the mail
// program with its recipients, subject and body only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "navigation/navigation.h"
#include "service/service.h"
#include "url/encoding.h"
#include "url/url.h"
#include "windows/capture_window.h"
#include "windows/notify_window.h"
#include "windows/popup.h"
#include "windows/preview_window.h"

namespace {

using namespace velarto;

void check(bool condition) {
  if (!condition) std::abort();
}

void check_decision(const url::Url& url) {
  const NavigationDecision decision = decide_navigation(url);
  switch (decision.kind) {
    case NavigationDecision::Kind::OpenExternally: {
      const std::string_view scheme = decision.target.scheme();
      check(scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "tel");
      const auto again = url::parse(decision.target.href());
      check(again && again->href() == decision.target.href());
      break;
    }
    case NavigationDecision::Kind::Allow:
      // Script, data, file and custom-scheme URLs never load in a service window.
      check(url.scheme() == "https" || url.scheme() == "http");
      break;
    case NavigationDecision::Kind::Block:
      break;
  }
}

// What reaches the mail program: a mailto URL that reads back as itself, with the recipients,
// subject and body fields only.
void check_mail_link(const url::Url& url) {
  if (url.scheme() != "mailto") return;
  const url::Url link = mail_link_for_handler(url);
  check(link.scheme() == "mailto" && !link.fragment());
  const auto again = url::parse(link.href());
  check(again && again->href() == link.href());
  for (const auto& [name, value] : link.query_pairs()) {
    check(std::ranges::any_of(MAIL_FIELDS_FOR_HANDLER, [&name](std::string_view field) {
      return url::detail::iequals_ascii(name, field);
    }));
  }
}

void check_desktop_actions(const url::Url& url) {
  for (std::string_view page : {CAPTURE_PAGE, PREVIEW_PAGE, NOTIFY_PAGE}) {
    if (match_desktop_action(url, page)) {
      check(is_service_origin(url) && url.path() == page);
      check(!url.has_credentials() && !url.fragment());
    }
    if (is_popup_page(url, page)) check(is_service_origin(url) && !url.query());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = url::parse(text);
  if (!url) return 0;
  check_decision(*url);
  check_mail_link(*url);
  check_desktop_actions(*url);
  return 0;
}
