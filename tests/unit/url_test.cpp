// What the shell relies on beyond the conformance data: origins, present-but-empty parts,
// form encoding of names and values, and input that is not valid UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "url/encoding.h"
#include "url/url.h"

namespace {

using velarto::url::FormPairs;
using velarto::url::parse;

// Pins down URL and form behaviour that callers depend on, mostly through tables of inputs with
// their expected results. The Url tests parse a text and read its parts back; several also compare
// parse with detail::parse_in_full, which serves as the reference for the faster one-pass reading.
// The FormUrlencoded tests cover decoding, encoding and replacing the query of a parsed URL.
// Inputs are placed around sixteen-byte boundaries, because the readers work in chunks of that
// size.
TEST(Url, SameOriginTable) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Scheme, host and port decide. The host is compared after lower-casing and an explicit :443 on
  // https counts as no port, while credentials, path, query and fragment play no part. A blob URL
  // takes the origin of the URL inside it. Two identical data URLs still do not match.
  const Case cases[] = {
      {"https://app.velarto.example/me", "https://app.velarto.example/x?y#z", true},
      {"https://app.velarto.example/", "https://APP.velarto.example:443/", true},
      {"https://app.velarto.example/", "https://user:pw@app.velarto.example/", true},
      {"https://app.velarto.example/", "http://app.velarto.example/", false},
      {"https://app.velarto.example/", "https://app.velarto.example:8443/", false},
      {"https://app.velarto.example/", "https://evil.app.velarto.example/", false},
      {"https://app.velarto.example/", "https://app.velarto.example.evil/", false},
      {"https://app.velarto.example/", "blob:https://app.velarto.example/uuid", true},
      {"data:text/html,x", "data:text/html,x", false},  // opaque origins match nothing
      {"file:///a", "file:///a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = parse(c.a);
    const auto b = parse(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(velarto::url::same_origin(a->origin(), b->origin()), c.same);
    // The overload on whole URLs must agree with the one on origins in every row.
    EXPECT_EQ(velarto::url::same_origin(*a, *b), c.same);  // without building the origins
  }
}

TEST(Url, DistinguishesAbsentFromEmptyQueryAndFragment) {
  const auto bare = parse("https://h/p");
  const auto empty = parse("https://h/p?#");
  ASSERT_TRUE(bare && empty);
  EXPECT_FALSE(bare->query().has_value());
  EXPECT_FALSE(bare->fragment().has_value());
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  // search() gives "" for an empty query, so only query() and href() show that the "?" was there.
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->href(), "https://h/p?#");
}

TEST(Url, ReportsPortsAndHostKinds) {
  const auto url = parse("https://[0:0::1]:443/a/b");
  ASSERT_TRUE(url);
  // 443 is the default for https, so it is dropped while parsing; port_or_default() supplies it
  // again from the scheme.
  EXPECT_EQ(url->port(), std::nullopt);
  EXPECT_EQ(url->port_or_default(), 443);
  EXPECT_EQ(url->host()->kind, velarto::url::HostKind::IPv6);
  EXPECT_EQ(url->hostname(), "[::1]");

  // Only a special scheme has a default port to drop.
  const auto custom = parse("velarto://h:1?q");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->port(), 1);
  // No "/" is added before the query, as it would be for a special scheme such as https.
  EXPECT_EQ(custom->href(), "velarto://h:1?q");

  // A hexadecimal part is allowed, and the last part fills all the remaining bytes: 0x7f is 127
  // and 1 becomes 0.0.1.
  const auto ipv4 = parse("http://0x7f.1/");
  ASSERT_TRUE(ipv4);
  EXPECT_EQ(ipv4->host()->kind, velarto::url::HostKind::IPv4);
  EXPECT_EQ(ipv4->hostname(), "127.0.0.1");

  const auto mail = parse("mailto:a@b.example");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->host().has_value());
  EXPECT_TRUE(mail->has_opaque_path());
}

TEST(Url, WalksPathSegments) {
  struct Case {
    const char* input;
    std::vector<std::string_view> segments;
  };
  const Case cases[] = {
      {"https://[0:0::1]:443/a/b", {"a", "b"}},
      {"https://h", {""}},
      {"https://h/a//b/", {"a", "", "b", ""}},
      {"https://h/a/../b/./c/%2e?q#f", {"b", "c", ""}},
      {"sc://h", {}},
      {"sc:/.//p", {"", "p"}},
      {"file:///C|/x/../..", {"C:", ""}},
      {"mailto:a@b.example/c", {}},  // an opaque path has no segments
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse(c.input);
    ASSERT_TRUE(url);
    // begin and end come from two separate path_segments() calls, so iterators from different
    // calls on the same URL must be comparable.
    const std::vector<std::string_view> walked(url->path_segments().begin(),
                                               url->path_segments().end());
    EXPECT_EQ(walked, c.segments);
  }
}

// A tab or newline anywhere is dropped, whichever part of the URL it falls in.
TEST(Url, IgnoresTabsAndNewlinesInEveryPart) {
  // The c in the host name is written \x63 because a plain c after \xbc would be read as another
  // hex digit of that escape.
  const std::string urls[] = {
      "https://user:pw@app.velarto.example:8443/me/./tasks/../x?d=1&e=%20#frag",
      "velarto://auth-callback:1/p?code=a b#f",
      "file:///C|/dir/..",
      "mailto:a@b.example?subject=hi",
      "https://[::1]/",
      "https://b\xc3\xbc\x63her.example/\xff",
  };
  for (const std::string& text : urls) {
    const auto expected = parse(text);
    ASSERT_TRUE(expected) << text;
    // Runs up to and including size(), so the insertion also falls before the first byte and after
    // the last. It falls between the two bytes of a UTF-8 character too, so these characters must
    // be gone before the text is decoded.
    for (std::size_t at = 0; at <= text.size(); ++at) {
      for (const char* inserted : {"\t", "\n", "\r\n"}) {
        const std::string noisy = text.substr(0, at) + inserted + text.substr(at);
        const auto url = parse(noisy);
        ASSERT_TRUE(url) << noisy;
        EXPECT_EQ(url->href(), expected->href()) << noisy;
      }
    }
  }
}

TEST(Url, ReadsInvalidUtf8AsReplacementCharacters) {
  const auto url = parse("https://h/\xff\xc3?\xe2\x82#\xed\xa0\x80");
  ASSERT_TRUE(url);
  // Counts the replacements: \xff and the cut-off \xc3 give one each, the truncated pair \xe2\x82
  // gives one together, and the encoded surrogate \xed\xa0\x80 gives three, because no prefix of
  // it is well-formed.
  EXPECT_EQ(url->href(), "https://h/%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_FALSE(parse("https://\xff/"));  // U+FFFD is not allowed in a domain
  // An ill-formed byte stays U+FFFD even beside a percent-encoded byte it could complete.
  EXPECT_FALSE(parse("https://\xc3%A9.example/"));
  // Here both bytes are percent-encoded, so they decode together to one valid character.
  EXPECT_TRUE(parse("https://%C3%A9.example/"));
}

TEST(Url, RejectsWhatABrowserRejects) {
  // The first two need a base. The others fail in the host or port: 99999 is above 65535, the
  // bracket is never closed, and 1.2.3.4.5 ends in a number, so it must be an IPv4 address but has
  // five parts.
  for (const char* input :
       {"", "relative/path", "https://", "https://exa mple/", "https://a:99999/", "http://[::1/",
        "http://1.2.3.4.5/", "https://\xE2\x80\x8D/"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse(input));
  }
  // A base that does not parse fails the whole call.
  EXPECT_FALSE(parse("x", "not a base"));
}

// parse reads a URL already written as it serializes in one pass and everything else through
// the state machine; both must give the same URL, or both fail.
void expect_same_as_state_machine(const std::string& input) {
  // PrintToString escapes unprintable bytes, so a failing input can be read in the log.
  SCOPED_TRACE(testing::PrintToString(input));
  const auto url = parse(input);
  const auto reference = velarto::url::detail::parse_in_full(input);
  // The ASSERT leaves only this helper, so the caller's loop goes on with the next input. Two
  // failures count as agreement, and their error messages are not compared.
  ASSERT_EQ(url.has_value(), reference.has_value());
  if (!url) return;
  EXPECT_EQ(url->href(), reference->href());
  EXPECT_EQ(url->username(), reference->username());
  EXPECT_EQ(url->password(), reference->password());
  EXPECT_EQ(url->host(), reference->host());
  EXPECT_EQ(url->port(), reference->port());
  EXPECT_EQ(url->path(), reference->path());
  EXPECT_EQ(url->query(), reference->query());
  EXPECT_EQ(url->fragment(), reference->fragment());
}

TEST(Url, ReadsOrdinaryUrlsInOnePassAsTheStateMachineDoes) {
  // The inputs lie on both sides of what can be read in one pass: default ports and ports with
  // leading zeros, hosts that look like numbers, dot segments plain and encoded, and characters
  // that are escaped in one part but not in another. Being C strings, they cannot contain a zero
  // byte; the next test covers that.
  const char* inputs[] = {"https://example.com",
                          "HTTPS://EXAMPLE.com/A?B#C",
                          "https://example.com?",
                          "https://x.y#",
                          "https://example.com/?#",
                          "https://example.com:443/",
                          "https://example.com:8443/x",
                          "http://example.com:80",
                          "wss://example.com:443/",
                          "ws://example.com:0/s",
                          "https://example.com:65535/",
                          "https://example.com:65536/",
                          "https://example.com:/",
                          "https://example.com:08/",
                          "https://example.com:000443/",
                          "https://example.com:1:2/",
                          "https://example.com:12a/",
                          "https://u:p@example.com/",
                          "https://@example.com/",
                          "https://[::1]:8080/",
                          "https://192.168.0.1/",
                          "https://0x7f.1/",
                          "https://example.1./",
                          "https://a.b.123./",
                          "https://a.0x/",
                          "https://xn--nxasmq6b.com/",
                          "https://EXAMPLE.%63om/",
                          "https://ex%41mple.com/",
                          "https://exa mple.com/",
                          "https://ex|ample.com/",
                          "https://a..b/",
                          "https://./",
                          "https://b\xc3\xbc\x63her.example/",
                          "https://example.com/a/./b/../c",
                          "https://example.com/a/%2e/b",
                          "https://example.com/a/%2E%2e",
                          "https://example.com/..",
                          "https://example.com/.hidden/..x/...",
                          "https://example.com/a\\b",
                          "https://example.com/a b",
                          "https://example.com/\xc3\xa9",
                          "https://example.com/{}^`",
                          "https://example.com/%",
                          "https://example.com/?a=b c",
                          "https://example.com/?q='\"<>",
                          "https://example.com/?{}|^`",
                          "https://example.com/#frag ment",
                          "https://example.com/#a#b`",
                          "https:///example.com",
                          "https:\\\\example.com",
                          "https:example.com",
                          "ftp://example.com/",
                          "file:///etc/passwd",
                          "mailto:x@y",
                          "velarto://auth-callback?code=1",
                          "1https://example.com/",
                          "https//x",
                          "https://exa\tmple.com/",
                          "https://example.com/a\nb",
                          "https://example.com/?a\rb",
                          "https://example.com/\x7f",
                          "https://example.com/?\x7f#\x7f"};
  for (const char* input : inputs) expect_same_as_state_machine(input);
}

// Every byte value in each part, early and late in a long input and near its end, so that the
// chunks the one-pass reader looks at sixteen bytes at a time stop where the state machine does.
TEST(Url, ReadsEveryByteInEveryPartAsTheStateMachineDoes) {
  // Longer than one sixteen-byte chunk, so the byte placed after it is not in the first chunk of
  // its part.
  const std::string long_run(20, 'a');
  for (int value = 0; value < 256; ++value) {
    // The count-and-character constructor keeps a zero byte, which a C string would end at.
    const std::string b(1, static_cast<char>(value));
    // Ten inputs per value, 2560 in all. For values such as "/", "?" and "#" the byte itself ends
    // the part, so the reader must also stop at the right place.
    for (const std::string& input :
         {"https://" + long_run + b + "b.example/p", "https://h" + b + ".example/",
          "https://h.example/" + long_run + b + "b/c?d", "https://h.example/x" + b,
          "https://h.example/?" + long_run + b + "b#c", "https://h.example/?q" + b,
          "https://h.example/#" + long_run + b + "b", "https://h.example/#f" + b,
          "https://h.example/" + b + long_run, "https://h.example/?" + long_run + long_run + b}) {
      expect_same_as_state_machine(input);
    }
  }
}

// The decoders look at sixteen bytes at a time: every byte value, at the start, inside and at
// the end of a chunk and in the short tail, must be decoded as it is alone.
TEST(FormUrlencoded, DecodesEveryByteWhereverItFalls) {
  for (int value = 0; value < 256; ++value) {
    const char b = static_cast<char>(value);
    const bool ascii = value < 0x80;
    // Counting chunks from the start of the text, 15 puts the byte last in the first chunk and the
    // escape at the start of the second. With 30, the "%" of the escape is at 31 and its digits
    // are at 32 and 33, across a boundary.
    for (const std::size_t before : {0, 7, 15, 16, 17, 30}) {
      for (const std::size_t after : {0, 3, 20}) {
        const std::string lead(before, 'a');
        // "z" is not a hex digit, so when the tested byte is "%" it forms no escape with the trail
        // and must stay as it is.
        const std::string trail(after, 'z');
        const std::string written = lead + b + "%41" + trail;
        SCOPED_TRACE(testing::PrintToString(written));
        EXPECT_EQ(velarto::url::percent_decode(written), lead + b + "A" + trail);
        // A byte of 0x80 or more has only ASCII around it here, so it is never valid UTF-8 and
        // becomes one U+FFFD. percent_decode above keeps the same byte unchanged.
        const std::string form_byte = b == '+' ? " " : ascii ? std::string(1, b) : "\xEF\xBF\xBD";
        EXPECT_EQ(velarto::url::decode_form_component(written), lead + form_byte + "A" + trail);
        EXPECT_EQ(velarto::url::decode_form_component(lead + b + trail), lead + form_byte + trail);
      }
    }
  }
}

TEST(FormUrlencoded, SerializesNamesAndValuesByteForByte) {
  // A space becomes "+", only * - . _ stay among the punctuation, and é is escaped as its two
  // UTF-8 bytes.
  EXPECT_EQ(velarto::url::form_urlencode("a b/c*-._~!'()é"), "a+b%2Fc*-._%7E%21%27%28%29%C3%A9");
  const FormPairs pairs = {{"next", "/me/tasks?x=1&y"}, {"", ""}, {"code", "+="}};
  const std::string text = velarto::url::serialize_form_urlencoded(pairs);
  EXPECT_EQ(text, "next=%2Fme%2Ftasks%3Fx%3D1%26y&=&code=%2B%3D");
  // The pair of empty strings survives the round trip because it is written as "=", which is not
  // an empty segment.
  EXPECT_EQ(velarto::url::parse_form_urlencoded(text), pairs);
}

TEST(FormUrlencoded, ParsesInOrderAndSkipsEmptySegments) {
  // Only the first "=" splits, so "a=2=3" has the value "2=3". "b" without "=" gets an empty
  // value, and the second a is kept in its place.
  const FormPairs expected = {{"a", "1"}, {"b", ""}, {"a", "2=3"}, {"c d", "\xEF\xBF\xBD"}};
  EXPECT_EQ(velarto::url::parse_form_urlencoded("&a=1&&b&a=2=3&c+d=%FF&"), expected);
}

TEST(FormUrlencoded, DecodesEscapesAtEveryPositionAndOnlyWholeOnes) {
  // An incomplete or non-hex escape stays as written. An escaped plus comes out as "+" while a
  // bare one is a space, so "+%2B+" gives " + ". UTF-8 is checked after the escapes are decoded:
  // %C3%A9 gives one character and the cut-off %E2%82 one U+FFFD.
  const std::pair<std::string_view, std::string_view> cases[] = {{"%", "%"},
                                                                 {"%4", "%4"},
                                                                 {"a%2", "a%2"},
                                                                 {"%G1", "%G1"},
                                                                 {"%41%", "A%"},
                                                                 {"%4a%4A", "JJ"},
                                                                 {"+%2B+", " + "},
                                                                 {"%C3%A9", "\xC3\xA9"},
                                                                 {"%E2%82", "\xEF\xBF\xBD"},
                                                                 {"x%FFy", "x\xEF\xBF\xBDy"},
                                                                 {"", ""}};
  for (const auto& [written, decoded] : cases) {
    SCOPED_TRACE(written);
    EXPECT_EQ(velarto::url::decode_form_component(written), decoded);
  }
  // The plain decoder keeps "+" and leaves bytes as they are.
  EXPECT_EQ(velarto::url::percent_decode("+%41%FF%"), "+A\xFF%");
}

TEST(FormUrlencoded, SetQueryPairsReplacesTheQuery) {
  auto url = parse("https://h/me/tasks?old=1#frag");
  ASSERT_TRUE(url);
  url->set_query_pairs({{"d", "ab12"}});
  EXPECT_EQ(url->href(), "https://h/me/tasks?d=ab12#frag");
  // An empty list removes the query altogether, "?" included, and leaves the fragment in place.
  url->set_query_pairs({});
  EXPECT_EQ(url->href(), "https://h/me/tasks#frag");
}

}  // namespace
