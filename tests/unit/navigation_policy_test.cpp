// The navigation decision for every shape of URL a service window may start, above all the
// desktop sign-in hand-offs that must reach the browser only in their exact form, and the
// relative-path validator that guards the paths the sign-in may return to.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../support/service_urls.h"
#include "config/build_config.h"
#include "navigation/navigation.h"

namespace velarto::testing {
namespace {

using Kind = NavigationDecision::Kind;

// Encoding keeps the ampersands and equals signs of a nested URL inside one query value; left raw,
// they would split into pairs of the outer query.
std::string enc(std::string_view text) {
  return url::form_urlencode(text);
}

// The argument follows the host directly, so a case can also start it with a port such as ":8443".
std::string github(std::string_view path_and_query) {
  return "https://" + std::string(config::GITHUB_AUTHORIZATION_HOST) + std::string(path_and_query);
}
std::string google(std::string_view path_and_query) {
  return "https://" + std::string(config::GOOGLE_AUTHORIZATION_HOST) + std::string(path_and_query);
}
// The configured suffix has no leading dot, so the project label brings its own. The cases that
// build the host by hand rely on this to make an empty label or a look-alike such as "evil" glued
// to the suffix.
std::string supabase(std::string_view path_and_query) {
  return "https://proj." + std::string(config::SUPABASE_PROJECT_SUFFIX) +
         std::string(path_and_query);
}

// The service's hand-off page naming `target` as its one "url" pair.
std::string hand_off(std::string_view target) {
  return service("/auth/desktop-oauth?url=") + enc(target);
}

// These constants are initialised in the order they are written, so CALLBACK has to stay above the
// two URLs built from it.
const std::string CALLBACK = supabase("/auth/v1/callback");
// The callback is encoded once here and a second time when hand_off wraps the whole URL, so the
// decision has to decode one layer per level.
const std::string GITHUB_OK =
    github("/login/oauth/authorize?client_id=abc&redirect_uri=") + enc(CALLBACK) + "&state=xyz";
const std::string GOOGLE_OK =
    google("/o/oauth2/v2/auth?client_id=abc&response_type=code&redirect_uri=") + enc(CALLBACK);

// The address is encoded whole, so a query or fragment in it belongs to the redirect address and
// not to the provider URL around it.
std::string github_redirecting_to(std::string_view redirect_uri) {
  return github("/login/oauth/authorize?client_id=abc&redirect_uri=") + enc(redirect_uri);
}

// A Supabase sign-in start whose query continues with `rest`.
std::string supabase_start(std::string_view rest) {
  return supabase("/auth/v1/authorize?provider=github&") + std::string(rest);
}
// The link's own question mark and ampersands are encoded with it. A "%2F" already inside the link
// becomes "%252F" and is back to "%2F" after the first decoding.
std::string redirect_to(std::string_view link) {
  return "redirect_to=" + enc(link);
}

// The target may be left out, and it is compared only when the kind is OpenExternally.
struct Case {
  std::string url;
  Kind kind;
  std::string target = {};  // for OpenExternally: the URL handed to the desktop ("" = the URL)
};

// A failed ASSERT returns from this function, which is why it returns void, and the cases after it
// are then not run.
void expect_decisions(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = url::parse(c.url);
    ASSERT_TRUE(url);
    const NavigationDecision decision = decide_navigation(*url);
    EXPECT_EQ(decision.kind, c.kind);
    if (c.kind == Kind::OpenExternally) {
      const auto target = url::parse(c.target.empty() ? c.url : c.target);
      ASSERT_TRUE(target);
      // Both sides have been through the parser, so normal forms are compared: an upper-case
      // scheme or a default port in the table does not cause a mismatch.
      EXPECT_EQ(decision.target.href(), target->href());
    }
  }
}

// mailto and tel go to the desktop, and http and https stay in the window, private addresses
// included. The remaining schemes are blocked, among them the shell's own velarto scheme and a
// blob of the service's own origin.
TEST(DecideNavigation, SchemesDecideFirst) {
  expect_decisions({
      {"mailto:someone@example.org?subject=Hi", Kind::OpenExternally},
      {"MAILTO:someone@example.org", Kind::OpenExternally, "mailto:someone@example.org"},
      {"tel:+81312345678", Kind::OpenExternally},
      {"https://example.org/article", Kind::Allow},
      {"http://example.org/", Kind::Allow},
      {"http://192.168.1.10:8080/x", Kind::Allow},
      {service("/me"), Kind::Allow},
      {service_subdomain("docs", "/guide"), Kind::Allow},
      {"velarto://auth-callback?code=abc", Kind::Block},
      {"slack://open?team=T1", Kind::Block},
      {"data:text/html,hello", Kind::Block},
      {"blob:" + service("/0f0e-11"), Kind::Block},
      {"about:blank", Kind::Block},
      {"javascript:alert(1)", Kind::Block},
      {"file:///etc/passwd", Kind::Block},
      {"ftp://example.org/file", Kind::Block},
      {"wss://example.org/socket", Kind::Block},
  });
}

// Once a URL is the hand-off page itself, the answer is either to open the provider URL or to
// block; it is never loaded in the window. The near misses at the end (another subdomain, plain
// http, a trailing slash) are not that page and are allowed like other web addresses.
TEST(DecideNavigation, HandOffOpensOnlyAStrictProviderUrl) {
  // Exactly one "url" pair may be present, though the empty pair after a trailing ampersand is
  // ignored. Provider host and path must belong together, so GitHub's host with Google's path is
  // blocked. Repeated names are compared after decoding: "client%5Fid" repeats "client_id", and
  // "st+ate" and "st%20ate" are both "st ate". The redirect address needs https, the default port,
  // no user, query or fragment, the exact callback path, and a non-empty label with a dot before
  // the project suffix.
  expect_decisions({
      {hand_off(GITHUB_OK), Kind::OpenExternally, GITHUB_OK},
      {hand_off(GOOGLE_OK), Kind::OpenExternally, GOOGLE_OK},
      // Normalised forms of the same URLs.
      {"https://" + service_domain() + ":443/auth/desktop-oauth?url=" + enc(GITHUB_OK),
       Kind::OpenExternally, GITHUB_OK},
      {hand_off(github(":443/login/oauth/authorize?redirect_uri=") + enc(CALLBACK)),
       Kind::OpenExternally, github("/login/oauth/authorize?redirect_uri=") + enc(CALLBACK)},
      {service("/auth/desktop-oauth?url=") + enc(GITHUB_OK) + "&", Kind::OpenExternally, GITHUB_OK},

      // The outer page.
      {hand_off(GITHUB_OK) + "&x=1", Kind::Block},
      {hand_off(GITHUB_OK) + "&url=" + enc(GOOGLE_OK), Kind::Block},
      {service("/auth/desktop-oauth?u=") + enc(GITHUB_OK), Kind::Block},
      {service("/auth/desktop-oauth?url=") + GITHUB_OK, Kind::Block},  // not encoded: pairs split
      {hand_off(GITHUB_OK) + "#frag", Kind::Block},
      {"https://user@" + service_domain() + "/auth/desktop-oauth?url=" + enc(GITHUB_OK),
       Kind::Block},
      {service("/auth/desktop-oauth"), Kind::Block},
      {service("/auth/desktop-oauth?url="), Kind::Block},
      {service("/auth/desktop-oauth?url=not%20a%20url"), Kind::Block},
      {hand_off("https://example.org/"), Kind::Block},

      // The provider URL.
      {hand_off(github("/o/oauth2/v2/auth?redirect_uri=") + enc(CALLBACK)), Kind::Block},
      {hand_off(google("/login/oauth/authorize?redirect_uri=") + enc(CALLBACK)), Kind::Block},
      {hand_off(github("/login/oauth/authorize/?redirect_uri=") + enc(CALLBACK)), Kind::Block},
      {hand_off(GITHUB_OK + "#frag"), Kind::Block},
      {hand_off(github(":8443/login/oauth/authorize?redirect_uri=") + enc(CALLBACK)), Kind::Block},
      {hand_off("http://" + std::string(config::GITHUB_AUTHORIZATION_HOST) +
                "/login/oauth/authorize?redirect_uri=" + enc(CALLBACK)),
       Kind::Block},
      {hand_off("https://u:p@" + std::string(config::GITHUB_AUTHORIZATION_HOST) +
                "/login/oauth/authorize?redirect_uri=" + enc(CALLBACK)),
       Kind::Block},
      {hand_off("https://evil.example/login/oauth/authorize?redirect_uri=" + enc(CALLBACK)),
       Kind::Block},
      {hand_off(GITHUB_OK + "&client_id=other"), Kind::Block},
      {hand_off(GITHUB_OK + "&client%5Fid=other"), Kind::Block},
      {hand_off(GITHUB_OK + "&st+ate=x&st%20ate=y"), Kind::Block},
      {hand_off(GITHUB_OK + "&redirect_uri=" + enc(CALLBACK)), Kind::Block},

      // Its "redirect_uri".
      {hand_off(github("/login/oauth/authorize?client_id=abc")), Kind::Block},
      {hand_off(github_redirecting_to(CALLBACK + "?x=1")), Kind::Block},
      {hand_off(github_redirecting_to(CALLBACK + "#f")), Kind::Block},
      {hand_off(github_redirecting_to(
           "http://proj." + std::string(config::SUPABASE_PROJECT_SUFFIX) + "/auth/v1/callback")),
       Kind::Block},
      {hand_off(github_redirecting_to("https://proj." +
                                      std::string(config::SUPABASE_PROJECT_SUFFIX) +
                                      ":8443/auth/v1/callback")),
       Kind::Block},
      {hand_off(github_redirecting_to(supabase("/auth/v1/callback/"))), Kind::Block},
      {hand_off(github_redirecting_to("https://" + std::string(config::SUPABASE_PROJECT_SUFFIX) +
                                      "/auth/v1/callback")),
       Kind::Block},
      {hand_off(github_redirecting_to("https://." + std::string(config::SUPABASE_PROJECT_SUFFIX) +
                                      "/auth/v1/callback")),
       Kind::Block},
      {hand_off(github_redirecting_to(
           "https://evil" + std::string(config::SUPABASE_PROJECT_SUFFIX) + "/auth/v1/callback")),
       Kind::Block},
      {hand_off(github_redirecting_to(
           "https://u@proj." + std::string(config::SUPABASE_PROJECT_SUFFIX) + "/auth/v1/callback")),
       Kind::Block},
      {hand_off(github_redirecting_to("not a url")), Kind::Block},

      // Only the exact hand-off page of the exact origin is one.
      {service_subdomain("www", "/auth/desktop-oauth?url=") + enc(GITHUB_OK), Kind::Allow},
      {"http://" + service_domain() + "/auth/desktop-oauth?url=" + enc(GITHUB_OK), Kind::Allow},
      {service("/auth/desktop-oauth/?url=") + enc(GITHUB_OK), Kind::Allow},
  });
}

// A start URL that fails a check is allowed rather than blocked: it is still an ordinary web page
// and simply loads in the window. This is the opposite of the hand-off page, where a failed check
// blocks.
TEST(DecideNavigation, SupabaseStartOpensOnlyWhenItComesBackToTheShell) {
  const std::string back = "velarto://auth-callback";
  // The return link may carry "window" and "next" in either order, each at most once, and nothing
  // else. "window" accepts main and quick but not capture. "next" is judged after decoding, so
  // "%2F%2Fevil.example" is read as "//evil.example" and refused, and an empty value fails too.
  // The start URL may have further parameters such as scopes, but only one "redirect_to": a second
  // one disqualifies it even when both are the same.
  expect_decisions({
      {supabase_start(redirect_to(back + "?window=quick&next=%2Fme%2Ftasks")),
       Kind::OpenExternally},
      {supabase_start(redirect_to(back)), Kind::OpenExternally},
      {supabase_start(redirect_to(back + "?")), Kind::OpenExternally},
      {supabase_start(redirect_to(back + "?next=%2F&window=main")), Kind::OpenExternally},
      {supabase_start("scopes=email&" + redirect_to(back) + "&flow=pkce"), Kind::OpenExternally},
      {"https://proj." + std::string(config::SUPABASE_PROJECT_SUFFIX) + ":443/auth/v1/authorize?" +
           redirect_to(back),
       Kind::OpenExternally},

      // The link it returns to.
      {supabase_start(redirect_to(back + "?window=quick&next=%2F%2Fevil.example")), Kind::Allow},
      {supabase_start(redirect_to(back + "?next=%2F%5Cevil.example")), Kind::Allow},
      {supabase_start(redirect_to(back + "?next=%2Fme%0A")), Kind::Allow},
      {supabase_start(redirect_to(back + "?next=me")), Kind::Allow},
      {supabase_start(redirect_to(back + "?next=")), Kind::Allow},
      {supabase_start(redirect_to(back + "?window=quick&foo=1")), Kind::Allow},
      {supabase_start(redirect_to(back + "?window=capture")), Kind::Allow},
      {supabase_start(redirect_to(back + "?window=main&window=quick")), Kind::Allow},
      {supabase_start(redirect_to(back + "?next=%2Fa&next=%2Fb")), Kind::Allow},
      {supabase_start(redirect_to(back + "/")), Kind::Allow},
      {supabase_start(redirect_to(back + "#x")), Kind::Allow},
      {supabase_start(redirect_to("velarto://u@auth-callback")), Kind::Allow},
      {supabase_start(redirect_to("velarto://auth-callback:1")), Kind::Allow},
      {supabase_start(redirect_to("velarto://integration-callback")), Kind::Allow},
      {supabase_start(redirect_to("velarto:auth-callback")), Kind::Allow},
      {supabase_start(redirect_to("other://auth-callback")), Kind::Allow},
      {supabase_start(redirect_to(service("/auth/callback"))), Kind::Allow},
      {supabase_start("redirect_to=not%20a%20url"), Kind::Allow},

      // The start URL itself.
      {supabase_start(redirect_to(back) + "&" + redirect_to(back)), Kind::Allow},
      {supabase_start(redirect_to(service("/")) + "&" + redirect_to(back)), Kind::Allow},
      {supabase_start("provider=google"), Kind::Allow},
      {"http://proj." + std::string(config::SUPABASE_PROJECT_SUFFIX) + "/auth/v1/authorize?" +
           redirect_to(back),
       Kind::Allow},
      {"https://proj." + std::string(config::SUPABASE_PROJECT_SUFFIX) + ":8443/auth/v1/authorize?" +
           redirect_to(back),
       Kind::Allow},
      {"https://u@proj." + std::string(config::SUPABASE_PROJECT_SUFFIX) + "/auth/v1/authorize?" +
           redirect_to(back),
       Kind::Allow},
      {"https://" + std::string(config::SUPABASE_PROJECT_SUFFIX) + "/auth/v1/authorize?" +
           redirect_to(back),
       Kind::Allow},
      {supabase("/auth/v1/authorize/?") + redirect_to(back), Kind::Allow},
  });
}

// The path must begin with a slash, and the next character may be neither a slash nor a backslash,
// because browsers treat a backslash like a slash in web URLs and would read a host after it.
// Further along, a backslash is accepted.
TEST(SafeRelativePath, AcceptsOnlyRootedPathsThatCannotNameAnotherHost) {
  struct Case {
    std::string_view path;
    bool safe;
  };
  using namespace std::string_view_literals;
  // Nothing is decoded here, so "/%2F%2Fevil.example" passes as plain text; callers holding an
  // encoded value have to decode it first. Control characters are refused up to U+001F and from
  // U+007F to U+009F, and U+00A0 is the first one accepted again. The sv suffix keeps the embedded
  // NUL: without it the view would end at "/a", which is a valid path.
  const Case cases[] = {
      {"/", true},
      {"/me", true},
      {"/me/tasks?id=1#top", true},
      {"/a b", true},
      {"/%2F%2Fevil.example", true},
      {"/a\\b", true},
      {"/\u65e5\u672c", true},
      {"/\u00a0", true},
      {"", false},
      {"me", false},
      {" /me", false},
      {"\\/me", false},
      {"//evil.example", false},
      {"/\\evil.example", false},
      {"/a\tb", false},
      {"/a\nb", false},
      {"/a\x1f", false},
      {"/a\0b"sv, false},
      {"/a\x7f", false},
      {"/a\u0080", false},
      {"/a\u009f", false},
  };
  for (const auto& c : cases) {
    // PrintToString escapes control characters, so a failing path can be read in the trace.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.path)));
    EXPECT_EQ(is_safe_relative_path(c.path), c.safe);
  }
}

}  // namespace
}  // namespace velarto::testing
