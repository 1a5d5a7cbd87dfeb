// Which deep links the router accepts, and the service page each accepted one becomes: every part
// of a link is checked, and only checked values reach the service, re-encoded.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "../support/service_urls.h"
#include "deeplink/deeplink.h"

namespace velarto::testing {
namespace {

// Runs tables of links through integration_callback_target and auth_callback_target and compares
// the resulting addresses as text. Every link has to parse as a URL first, so a refusal in the
// tables comes from the router and not from the URL parser. parsed reports the text that failed
// and returns an empty optional, on which the caller's ASSERT stops. A refused link gives an empty
// result, which the loops turn into "" to match the table.
std::optional<url::Url> parsed(std::string_view text) {
  auto link = url::parse(text);
  EXPECT_TRUE(link) << text;
  if (!link) return std::nullopt;
  return std::move(*link);
}

// A row without a window gets "", which is also what the sign-in loop produces for a refused link,
// so refused rows need only the first two fields.
struct Case {
  std::string link;
  std::string target;       // "" when the link must be refused
  std::string window = "";  // sign-in only: the label the target opens in
};

// Rows append just a query to these, so each comparison covers the whole address and shows which
// page the provider led to.
const std::string SLACK = service("/api/integrations/slack/callback");
const std::string SLACK_ORG = service("/api/integrations/slack/org-callback");
const std::string CALLBACK = service("/auth/callback");

// The provider selects the service page and is not forwarded itself. The remaining pairs are
// written as desktop=1, state, code, error, whatever their order in the link.
TEST(IntegrationCallbackLinks, AcceptsOnlyCheckedPairsAndForwardsThemInAFixedOrder) {
  // 512 characters is the longest value accepted, counted after decoding. "%41" plus 511 letters
  // is 514 characters in the link but 512 once decoded, and passes; "a" plus all of max makes 513
  // and is refused.
  const std::string max(512, 'a');
  // Unlike sign-in, this form accepts code and error together. The tilde is refused both plain and
  // as %7E, so the alphabet applies to the decoded value. The scheme may be in upper case, since
  // URL parsing lowers it, but the host and the provider must match exactly. A link that brings
  // its own desktop=1 is refused as having an unknown name, so the sender cannot set that pair.
  const Case cases[] = {
      {"velarto://integration-callback?provider=slack&state=s1&code=c1",
       SLACK + "?desktop=1&state=s1&code=c1"},
      {"velarto://integration-callback/?code=c1&state=s1&provider=slack",
       SLACK + "?desktop=1&state=s1&code=c1"},
      {"velarto://integration-callback?error=access_denied&provider=slack-org&state=s1",
       SLACK_ORG + "?desktop=1&state=s1&error=access_denied"},
      {"velarto://integration-callback?error=e&code=c&state=s&provider=slack",
       SLACK + "?desktop=1&state=s&code=c&error=e"},
      {"velarto://integration-callback?provider=slack&state=aZ09-._&code=%41" + max.substr(1),
       SLACK + "?desktop=1&state=aZ09-._&code=A" + max.substr(1)},
      {"VELARTO://integration-callback?provider=slack&state=s&code=c",
       SLACK + "?desktop=1&state=s&code=c"},
      // Refused: a value outside the alphabet, decoded or not, too long or empty.
      {"velarto://integration-callback?provider=slack&state=s1&code=c~1", ""},
      {"velarto://integration-callback?provider=slack&state=s1&code=c%7E1", ""},
      {"velarto://integration-callback?provider=slack&state=s1&code=c+1", ""},
      {"velarto://integration-callback?provider=slack&state=s1&code=%C3%A9", ""},
      {"velarto://integration-callback?provider=slack&state=s1&code=a" + max, ""},
      {"velarto://integration-callback?provider=slack&state=&code=c1", ""},
      {"velarto://integration-callback?provider=slack&state=s1&code", ""},
      // Refused: names missing, repeated or unknown; an unknown provider.
      {"velarto://integration-callback?provider=slack&state=s1&state=s1&code=c1", ""},
      {"velarto://integration-callback?provider=slack&provider=slack&state=s1&code=c1", ""},
      {"velarto://integration-callback?provider=slack&code=c1", ""},
      {"velarto://integration-callback?provider=slack&state=s1", ""},
      {"velarto://integration-callback?state=s1&code=c1", ""},
      {"velarto://integration-callback?provider=github&state=s1&code=c1", ""},
      {"velarto://integration-callback?provider=Slack&state=s1&code=c1", ""},
      {"velarto://integration-callback?provider=slack&state=s1&code=c1&desktop=1", ""},
      // Refused: the parts around the query.
      {"velarto://Integration-Callback?provider=slack&state=s1&code=c1", ""},
      {"velarto://integration-callback/x?provider=slack&state=s1&code=c1", ""},
      {"velarto://integration-callback?provider=slack&state=s1&code=c1#top", ""},
      {"velarto://integration-callback:1?provider=slack&state=s1&code=c1", ""},
      {"velarto://u:p@integration-callback?provider=slack&state=s1&code=c1", ""},
      {"velarto:integration-callback?provider=slack&state=s1&code=c1", ""},
      {"https://integration-callback/?provider=slack&state=s1&code=c1", ""},
      {"velarto://auth-callback?provider=slack&state=s1&code=c1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const auto link = parsed(c.link);
    // ASSERT leaves the whole test, not just this row, so the rows after an unparsable link are
    // not run.
    ASSERT_TRUE(link);
    const auto target = integration_callback_target(*link);
    // Mapping a refusal to "" lets one comparison serve both outcomes, and a link accepted by
    // mistake shows the address it would have opened.
    EXPECT_EQ(target ? target->href() : "", c.target);
  }
}

// Here the forwarded pairs keep the order they had in the link. The window pair is used up by the
// router: it picks the label, with "main" when it is absent, and does not appear in the target.
TEST(SignInCallbackLinks, AcceptsExactlyOneFormAndForwardsCheckedPairsReEncoded) {
  // "a%20b%2Fc*~%26x%3D" decodes to "a b/c*~&x=" and is written back as "a+b%2Fc*%7E%26x%3D", so
  // the decoded & and = stay inside code and cannot start a new pair. "next" must be a path on the
  // service: "//evil.example/" names another host, "/%5Cevil.example" decodes to a backslash that
  // browsers read as a slash, and %0A and %C2%85 are control characters. Empty values are accepted
  // for the error details but not for code, error or sb_flow_id.
  const Case cases[] = {
      {"velarto://auth-callback?code=abc", CALLBACK + "?code=abc", "main"},
      {"velarto://auth-callback/?code=abc&window=main", CALLBACK + "?code=abc", "main"},
      {"velarto://auth-callback?window=quick&code=abc&next=/me/tasks",
       CALLBACK + "?code=abc&next=%2Fme%2Ftasks", "quick"},
      {"velarto://auth-callback?next=/&sb_flow_id=f1&code=abc",
       CALLBACK + "?next=%2F&sb_flow_id=f1&code=abc", "main"},
      {"velarto://auth-callback?error=access_denied&error_code=&error_description=Denied+by+user",
       CALLBACK + "?error=access_denied&error_code=&error_description=Denied+by+user", "main"},
      // Values are decoded and written again by the form encoding, never copied through.
      {"velarto://auth-callback?code=a%20b%2Fc*~%26x%3D", CALLBACK + "?code=a+b%2Fc*%7E%26x%3D",
       "main"},
      // An unsafe "next" is dropped and the sign-in still completes.
      {"velarto://auth-callback?code=abc&next=//evil.example/", CALLBACK + "?code=abc", "main"},
      {"velarto://auth-callback?code=abc&next=/%5Cevil.example", CALLBACK + "?code=abc", "main"},
      {"velarto://auth-callback?code=abc&next=https://evil.example/", CALLBACK + "?code=abc",
       "main"},
      {"velarto://auth-callback?code=abc&next=/me%0A", CALLBACK + "?code=abc", "main"},
      {"velarto://auth-callback?code=abc&next=/me%C2%85", CALLBACK + "?code=abc", "main"},
      {"velarto://auth-callback?code=abc&next=", CALLBACK + "?code=abc", "main"},
      // Refused: not exactly one of code and error, or details without an error.
      {"velarto://auth-callback?code=abc&error=x", ""},
      {"velarto://auth-callback?next=/me", ""},
      {"velarto://auth-callback", ""},
      {"velarto://auth-callback?code=abc&error_description=x", ""},
      {"velarto://auth-callback?code=abc&error_code=401", ""},
      {"velarto://auth-callback?code=", ""},
      {"velarto://auth-callback?error", ""},
      {"velarto://auth-callback?code=abc&sb_flow_id=", ""},
      // Refused: a repeated name (a dropped "next" counts), a bad window, an unknown name.
      {"velarto://auth-callback?code=abc&next=/a&next=/b", ""},
      {"velarto://auth-callback?code=abc&next=//evil&next=/me", ""},
      {"velarto://auth-callback?code=abc&window=main&window=main", ""},
      {"velarto://auth-callback?code=abc&code=abc", ""},
      {"velarto://auth-callback?code=abc&window=other", ""},
      {"velarto://auth-callback?code=abc&window=Quick", ""},
      {"velarto://auth-callback?code=abc&state=x", ""},
      {"velarto://auth-callback?code=abc&Code=abc", ""},
      // Refused: the parts around the query.
      {"velarto://AUTH-CALLBACK?code=abc", ""},
      {"velarto://auth-callback/x?code=abc", ""},
      {"velarto://auth-callback//?code=abc", ""},
      {"velarto://auth-callback?code=abc#next=/me", ""},
      {"velarto://auth-callback?code=abc#", ""},
      {"velarto://auth-callback:443?code=abc", ""},
      {"velarto://user@auth-callback?code=abc", ""},
      {"velarto://:secret@auth-callback?code=abc", ""},
      {"velarto:auth-callback?code=abc", ""},
      {"https://auth-callback/?code=abc", ""},
      {"other://auth-callback?code=abc", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const auto link = parsed(c.link);
    ASSERT_TRUE(link);
    const auto callback = auth_callback_target(*link);
    // The target is compared before the window, so a failing row shows whether the address, the
    // label or both went wrong.
    EXPECT_EQ(callback ? callback->target.href() : "", c.target);
    // A refused link must yield no label either, which is why refused rows leave the window at its
    // default.
    EXPECT_EQ(callback ? callback->window_label : "", c.window);
  }
}

}  // namespace
}  // namespace velarto::testing
