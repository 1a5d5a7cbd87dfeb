// Runs the web platform's URL conformance data against the parser: every parse, every component
// and every origin, plus the form-urlencoded parser cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "url/url.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using velarto::url::parse;

// Feeds the web platform's JSON test data to the URL and form parsers and compares every result
// with the recorded one. Both tests load their file through load_wpt, which returns nothing when
// the file cannot be opened, and then skip; a file with broken JSON throws instead and fails the
// test. A failed case does not stop the loop, so one run reports every mismatch.
std::optional<json> load_wpt(const char* name) {
  const fs::path path = fs::path(VELARTO_TESTDATA_DIR) / "wpt" / name;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return json::parse(in);
}

TEST(UrlConformance, EveryUrlTestDataCase) {
  const auto data = load_wpt("urltestdata.json");
  // GTEST_SKIP returns from the test, so *data below is only reached when the file was loaded.
  if (!data) GTEST_SKIP() << "urltestdata.json not found under " << VELARTO_TESTDATA_DIR;

  for (const json& test : *data) {
    if (!test.is_object()) continue;  // comments
    const std::string input = test.at("input");
    // A null base means parsing without one. That is not the same as an empty base string, which
    // would itself have to parse as a URL.
    const std::optional<std::string> base =
        test.at("base").is_null() ? std::nullopt : std::optional<std::string>(test.at("base"));
    SCOPED_TRACE("input <" + input + "> base <" + base.value_or("(none)") + ">");

    const auto url = base ? parse(input, *base) : parse(input);
    if (test.value("failure", false)) {
      // The streamed text is evaluated only when the expectation fails, which is when url holds a
      // value, so href() is not called on a failed parse.
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    if (!url) {
      // Records the failure and goes on with the next case, where an ASSERT would end the whole
      // test.
      ADD_FAILURE() << url.error().message;
      continue;
    }
    EXPECT_EQ(url->href(), test.at("href").get<std::string>());
    EXPECT_EQ(url->protocol(), test.at("protocol").get<std::string>());
    EXPECT_EQ(url->username(), test.at("username").get<std::string>());
    EXPECT_EQ(url->password(), test.at("password").get<std::string>());
    EXPECT_EQ(url->host_and_port(), test.at("host").get<std::string>());
    EXPECT_EQ(url->hostname(), test.at("hostname").get<std::string>());
    EXPECT_EQ(url->port_text(), test.at("port").get<std::string>());
    EXPECT_EQ(url->path(), test.at("pathname").get<std::string>());
    EXPECT_EQ(url->search(), test.at("search").get<std::string>());
    EXPECT_EQ(url->hash(), test.at("hash").get<std::string>());
    // Not every case records an origin or searchParams, so these are compared only where present.
    if (test.contains("origin")) {
      EXPECT_EQ(url->origin().serialize(), test.at("origin").get<std::string>());
    }
    if (test.contains("searchParams")) {
      EXPECT_EQ(velarto::url::serialize_form_urlencoded(url->query_pairs()),
                test.at("searchParams").get<std::string>());
    }
    // What the parser printed must read back as the same URL.
    const auto reparsed = parse(url->href());
    EXPECT_TRUE(reparsed.has_value() && reparsed->href() == url->href()) << url->href();
  }
}

TEST(UrlConformance, EveryFormUrlencodedCase) {
  const auto data = load_wpt("urlencoded-parser-data.json");
  if (!data) GTEST_SKIP() << "urlencoded-parser-data.json not found under " << VELARTO_TESTDATA_DIR;

  for (const json& test : *data) {
    const std::string input = test.at("input");
    SCOPED_TRACE("input <" + input + ">");
    velarto::url::FormPairs expected;
    // Each pair is [name, value]. The order and any repeated names are kept, since the comparison
    // below is of whole lists.
    for (const json& pair : test.at("output")) expected.emplace_back(pair.at(0), pair.at(1));
    EXPECT_EQ(velarto::url::parse_form_urlencoded(input), expected);
  }
}

}  // namespace
