// The pure parts of the update protocol: versions, the request URL, the manifest and what the
// shell takes from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/endpoint.h"
#include "updater/http.h"
#include "updater/manifest.h"
#include "updater/semver.h"
#include "updater/updater.h"
#include "url/url.h"

namespace {

using namespace velarto::updater;

// The tables name one platform whatever machine runs them.
constexpr PlatformValues LINUX_X86_64{"linux", "x86_64", BUNDLE_TYPE_BUNDLE};

// Turns a literal from a test table into a Version. A literal that does not parse fails the test
// and names the text, and the caller goes on with a default Version instead of dereferencing an
// empty result. The fatal ASSERT macros cannot be used here, because they return without a value.
Version version(const char* text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Version{});
}

// Printing must give back the same text, so pre-release and build parts have to be kept exactly as
// written. 18446744073709551615 is the largest value of 64 unsigned bits and must still fit.
TEST(Semver, ParsesAndPrintsBackValidVersions) {
  for (const char* text :
       {"0.2.7", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
        "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0+21AF26D3----117B344092BD",
        "18446744073709551615.0.0", "1.0.0-alpha-a.b-c"}) {
    SCOPED_TRACE(text);
    const auto parsed = parse_version(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(to_string(*parsed), text);
  }
}

// The strict parser takes neither surrounding spaces nor a leading "v", and needs all three
// numbers. Leading zeros are refused in the numbers and in numeric pre-release parts, as in
// "1.2.3-01". 18446744073709551616 is one more than 64 bits hold, and must be refused rather than
// wrap to zero.
TEST(Semver, RefusesInvalidVersions) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                           "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3+a..b", "1.2.3-a_b", "v1.2.3",
                           " 1.2.3", "1.2.3 ", "-1.2.3", "18446744073709551616.0.0", "1.2.x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_version(text));
  }
}

// Every leading lower-case "v" is removed before the strict rules apply; a capital "V" is not, so
// that text stays invalid.
TEST(Semver, LenientParsingRemovesLeadingVs) {
  EXPECT_EQ(to_string(*parse_version_lenient("v0.2.8")), "0.2.8");
  EXPECT_EQ(to_string(*parse_version_lenient("vv0.2.8")), "0.2.8");
  EXPECT_FALSE(parse_version_lenient("V0.2.8"));
}

// The list is in rising order, so the order of two indexes is the expected order of their
// versions. It holds the less obvious rules: a numeric part sorts below a word (alpha.1 before
// alpha.beta), numbers sort by value (beta.2 before beta.11), and a pre-release comes before its
// release.
TEST(Semver, PrecedenceFollowsTheStandardsExample) {
  const std::vector<Version> ascending = {
      version("1.0.0-alpha"), version("1.0.0-alpha.1"), version("1.0.0-alpha.beta"),
      version("1.0.0-beta"),  version("1.0.0-beta.2"),  version("1.0.0-beta.11"),
      version("1.0.0-rc.1"),  version("1.0.0"),         version("1.0.1"),
      version("1.1.0"),       version("2.0.0"),         version("10.0.0"),
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(to_string(ascending[i]) + " vs " + to_string(ascending[j]));
      // Comparing each version with every other in both directions, and with itself, also catches
      // a comparison that is not symmetric or not reflexive.
      EXPECT_EQ(compare_precedence(ascending[i], ascending[j]), i <=> j);
    }
  }
}

// Precedence and equality differ on purpose in this test: versions that differ just in build
// metadata rank the same but are not equal. Code that asks whether an update is newer must
// therefore use compare_precedence and not the equality operator. In the last pair a comparison as
// text would put the nines above the one, and the numeric order is the reverse.
TEST(Semver, BuildMetadataDoesNotCountInPrecedence) {
  EXPECT_TRUE(compare_precedence(version("1.0.0+a"), version("1.0.0+b")) == 0);
  EXPECT_NE(version("1.0.0+a"), version("1.0.0+b"));
  // Numeric identifiers compare as numbers however long they are.
  EXPECT_TRUE(compare_precedence(version("1.0.0-99999999999999999999"),
                                 version("1.0.0-100000000000000000000")) < 0);
}

// The endpoint is parsed first and filled in afterwards, and a placeholder may occur more than
// once or not at all. The "+" of build metadata becomes "%2B" in path and query alike, because
// many servers read a bare plus in a query as a space.
TEST(UpdateEndpoint, FillsPlaceholdersInPathAndQuery) {
  struct Case {
    const char* endpoint;
    const char* running;
    const char* expected;
  };
  const Case cases[] = {
      {"https://app.velarto.example/api/desktop/update/{{target}}/{{arch}}/{{bundle_type}}",
       "0.2.7", "https://app.velarto.example/api/desktop/update/linux/x86_64/bundle"},
      {"https://u.example/{{target}}-{{arch}}?v={{current_version}}&t={{target}}", "0.2.7",
       "https://u.example/linux-x86_64?v=0.2.7&t=linux"},
      {"https://u.example/{{current_version}}?v={{current_version}}", "1.0.0+abc",
       "https://u.example/1.0.0%2Babc?v=1.0.0%2Babc"},
      {"https://u.example/fixed", "0.2.7", "https://u.example/fixed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const auto endpoint = velarto::url::parse(c.endpoint);
    ASSERT_TRUE(endpoint);
    const auto expanded = expand_endpoint(*endpoint, version(c.running), LINUX_X86_64);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->href(), c.expected);
  }
}

// This is not a general URL encoder: the plus, control bytes and bytes outside ASCII are escaped,
// while the space and "~" stay as they are.
TEST(UpdateEndpoint, PercentEncodesWhatAVersionCannotCarryLiterally) {
  EXPECT_EQ(percent_encode_version("1.0.0-rc.1+build.5"), "1.0.0-rc.1%2Bbuild.5");
  // The length counts the bytes: "a", 01, 7F, the two bytes C3 and A9, a space and "~" make 7.
  // Each byte outside ASCII is escaped by itself.
  EXPECT_EQ(percent_encode_version(std::string("a\x01\x7F\xC3\xA9 ~", 7)), "a%01%7F%C3%A9 ~");
}

// A manifest is searched in this order, so a package made for the bundle type wins over one listed
// for the platform alone.
TEST(UpdateEndpoint, PlatformKeysMostSpecificFirst) {
  const auto keys = platform_keys(LINUX_X86_64);
  EXPECT_EQ(keys[0], "linux-x86_64-bundle");
  EXPECT_EQ(keys[1], "linux-x86_64");
  const auto deb = platform_keys(linux_platform(BUNDLE_TYPE_DEB));
  // linux_platform() takes the architecture from the build, so the expected key is put together
  // from BUILD_ARCH instead of a fixed name.
  EXPECT_EQ(deb[0], "linux-" + std::string(BUILD_ARCH) + "-deb");
}

// The service is asked for the architecture the program runs on, which is the one it was built
// for; an update for another would not start.
TEST(UpdateEndpoint, LinuxPlatformNamesTheBuildsArchitecture) {
  const PlatformValues bundle = linux_platform(BUNDLE_TYPE_BUNDLE);
  EXPECT_EQ(bundle.target, "linux");
  EXPECT_EQ(bundle.bundle_type, "bundle");
  EXPECT_EQ(linux_platform(BUNDLE_TYPE_DEB).bundle_type, "deb");
#if defined(__x86_64__)
  // The literal name is checked against the compiler's own macro, which would expose a BUILD_ARCH
  // that disagrees with the target being compiled.
  EXPECT_EQ(bundle.arch, "x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(bundle.arch, "aarch64");
#endif
  // Settings that nobody has filled in must already describe this build as a plain bundle.
  const UpdaterSettings defaults;
  EXPECT_EQ(defaults.platform.target, "linux");
  EXPECT_EQ(defaults.platform.arch, BUILD_ARCH);
  EXPECT_EQ(defaults.platform.bundle_type, BUNDLE_TYPE_BUNDLE);
}

// Lower-case "t" and "z", a leap second of 60, a fraction and a negative offset are all allowed.
// 29 February 2000 exists because the year is divisible by 400.
TEST(Rfc3339, AcceptsDateTimes) {
  for (const char* text : {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-02-29T00:00:00Z",
                           "2000-02-29T23:59:60.123456789+09:00", "1999-12-31T23:59:59-00:30"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(check_rfc3339(text));
  }
}

// Days are checked against the month and the year, so 29 February is refused for 1900, which is
// divisible by 100 but not by 400. A fraction needs at least one digit, an offset needs its colon
// and an hour below 24, and nothing may follow the zone.
TEST(Rfc3339, RefusesWhatIsNotOne) {
  for (const char* text :
       {"", "2024-05-01", "2024-05-01 12:30:00Z", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-05-01T24:00:00Z",
        "2024-05-01T12:60:00Z", "2024-05-01T12:30:61Z", "2024-05-01T12:30:00",
        "2024-05-01T12:30:00.Z", "2024-05-01T12:30:00+0900", "2024-05-01T12:30:00+24:00",
        "2024-05-01T12:30:00Zjunk", "24-05-01T12:30:00Z", "2024-5-01T12:30:00Z"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(check_rfc3339(text));
  }
}

// What one manifest body gives a shell running 0.2.7 on this platform.
struct Evaluation {
  // Set when either parsing or evaluation gives an error. Having no update to offer is a normal
  // outcome and leaves it false.
  bool failed = false;
  std::string text;  // the error, "no update", or "<version> <package url> <signature>"
};

// Runs the two steps in the order a check needs them, parse and then evaluate, and flattens the
// result into one line of text that a table row can hold.
Evaluation evaluate(const std::string& body, bool allow_downgrades = false) {
  const auto manifest = parse_manifest(body);
  if (!manifest) return {true, manifest.error().message};
  const auto release =
      evaluate_manifest(*manifest, version("0.2.7"), LINUX_X86_64, allow_downgrades);
  if (!release) return {true, release.error().message};
  // The result has two layers: the outer one holds an error or an answer, and the inner one is
  // empty when the answer is that there is no update. The outer one has to be tested first.
  if (!*release) return {false, "no update"};
  return {false, to_string((*release)->version) + " " + (*release)->url.href() + " " +
                     (*release)->signature};
}

TEST(UpdateManifest, EvaluationTable) {
  // The less specific key is written first, so getting package A proves that the order of
  // platform_keys() decides and not the order in the manifest.
  const std::string both =
      R"("platforms": {"linux-x86_64": {"url": "https://d.example/b.tgz", "signature": "B"},
                       "linux-x86_64-bundle": {"url": "https://d.example/a.tgz", "signature": "A"}})";
  struct Case {
    std::string body;
    bool failed;
    std::string text;
  };
  // The version is compared before a package is looked for: "0.2.7" with empty platforms is no
  // update, while "0.2.8" without a fitting key is an error. "0.2.7-rc.1" ranks below the running
  // 0.2.7 and is not offered either. "name" can stand in for "version", and a top-level "url" and
  // "signature" serve a manifest without "platforms".
  const Case cases[] = {
      {R"({"version": "v0.2.8", )" + both + "}", false, "0.2.8 https://d.example/a.tgz A"},
      {R"({"name": "0.2.8", )" + both + "}", false, "0.2.8 https://d.example/a.tgz A"},
      {R"({"version": "0.2.7", )" + both + "}", false, "no update"},
      {R"({"version": "0.2.6", )" + both + "}", false, "no update"},
      {R"({"version": "0.2.7-rc.1", )" + both + "}", false, "no update"},
      {R"({"version": "0.2.8", "platforms": {"linux-x86_64": {"url": "https://d.example/b.tgz",
          "signature": "B"}}})",
       false, "0.2.8 https://d.example/b.tgz B"},
      // The macOS build's keys, and the Debian package's, are not this program's.
      {R"({"version": "0.2.8", "platforms": {"darwin-x86_64-app": {"url": "https://d.example/m.tgz",
          "signature": "M"}, "linux-x86_64-deb": {"url": "https://d.example/d.deb",
          "signature": "D"}}})",
       true,
       "none of the fallback platforms `linux-x86_64-bundle`, `linux-x86_64` were found in the "
       "response `platforms` object"},
      // No update: the missing package does not matter.
      {R"({"version": "0.2.7", "platforms": {}})", false, "no update"},
      {R"({"version": "0.2.8", "url": "https://d.example/f.tgz", "signature": "F"})", false,
       "0.2.8 https://d.example/f.tgz F"},
      {R"({"version": "0.2.8", "url": "https://d.example/f.tgz"})", true,
       "the `signature` field was not set on the updater response"},
      {R"({"version": "0.2.8", "signature": "F"})", true,
       "the `url` field was not set on the updater response"},
      {R"({"version": "0.2.8", "url": "https://d.example/f.tgz", "signature": "F",
          "pub_date": "2024-05-01T12:30:00Z", "notes": "fixes", "other": [1, 2]})",
       false, "0.2.8 https://d.example/f.tgz F"},
      {R"({"version": "0.2.8", "url": "https://d.example/f.tgz", "signature": "F",
          "pub_date": "2024-05-01"})",
       true, "invalid value for `pub_date`: the date is not followed by \"T\""},
      {R"({"url": "https://d.example/f.tgz", "signature": "F"})", true,
       "the `version` field was not set on the updater response"},
      {R"({"version": "0.2", "url": "https://d.example/f.tgz", "signature": "F"})", true,
       "invalid semantic version \"0.2\""},
      {R"({"version": 8, "url": "https://d.example/f.tgz", "signature": "F"})", true,
       "invalid type for `version`: expected a string"},
      {R"({"version": "0.2.8", "url": "not a url", "signature": "F"})", true,
       "invalid package URL \"not a url\": "},
      {R"({"version": "0.2.8", "platforms": {"linux-x86_64-bundle": {"url": "https://d.example/a"}}})",
       true, "invalid platform entry `linux-x86_64-bundle`: `signature` must be a string"},
      {"[]", true, "the update response is not a JSON object"},
      {"{\"version\": ", true, "the update response is not valid JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto result = evaluate(c.body);
    EXPECT_EQ(result.failed, c.failed);
    // Just the beginning is compared, because some expected messages end at a colon, after which
    // the parser's own explanation may follow. The full text is printed on failure.
    EXPECT_TRUE(result.text.starts_with(c.text)) << result.text;
  }
}

// With downgrades allowed, the older 0.2.6 is taken. "0.2.7+other" still gives no update, since
// build metadata does not make it a different version in precedence.
TEST(UpdateManifest, AllowDowngradesTakesAnyOtherVersion) {
  const std::string flat = R"(, "url": "https://d.example/f.tgz", "signature": "F"})";
  EXPECT_EQ(evaluate(R"({"version": "0.2.6")" + flat, true).text,
            "0.2.6 https://d.example/f.tgz F");
  EXPECT_EQ(evaluate(R"({"version": "0.2.7+other")" + flat, true).text, "no update");
}

TEST(UpdateManifest, ReleaseKeepsNotesDateAndRunningVersion) {
  const auto manifest = parse_manifest(
      R"({"version": "v1.2.3", "notes": "n", "pub_date": "2024-05-01T12:30:00Z",
          "url": "https://d.example/f.tgz", "signature": "F"})");
  ASSERT_TRUE(manifest);
  const auto release = evaluate_manifest(*manifest, version("0.2.7"), LINUX_X86_64, false);
  // Both layers are checked before the dereferences below: that there was no error, and that a
  // release was offered.
  ASSERT_TRUE(release && *release);
  EXPECT_EQ(to_string((*release)->current_version), "0.2.7");
  EXPECT_EQ((*release)->notes, "n");
  EXPECT_EQ((*release)->pub_date, "2024-05-01T12:30:00Z");
}

// libcurl ends a transfer at its time limit by a clock of its own: a stop a few milliseconds
// short of the limit, as the caller measures it, is the limit, not a stall.
TEST(RequestTimeLimit, TellsTheLimitFromAStall) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  struct Case {
    microseconds elapsed;
    milliseconds limit;
    bool out_of_time;
  };
  // The rows place the margin at 10 ms: for a limit of 2000 ms, 1'990'000 microseconds count as
  // the limit and 1'989'900 do not. Running past the limit counts as well. A limit of 0 means
  // none, so even 15 seconds cannot be running out of time.
  const Case cases[] = {
      {microseconds(2'000'000), milliseconds(2000), true},
      {microseconds(1'999'001), milliseconds(2000), true},
      {microseconds(1'990'000), milliseconds(2000), true},
      {microseconds(2'350'000), milliseconds(2000), true},
      {microseconds(1'989'900), milliseconds(2000), false},
      {microseconds(15'000'000), milliseconds(0), false},  // no limit: only a stall ends it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed.count());
    EXPECT_EQ(velarto::updater::ran_out_of_time(c.elapsed, c.limit), c.out_of_time);
  }
}

}  // namespace
