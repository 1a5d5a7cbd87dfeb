// The check, download and verification against a local HTTPS update server with a test CA,
// packages made by tar and signatures made by the minisign tool.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "updater/install.h"
#include "updater/updater.h"

namespace {

using namespace velarto::updater;
using namespace velarto::test;

// Drives check_and_download and download_package end to end and compares each outcome, turned into
// a short text, with the expected one. The tests share a World, which builds one package, its
// signatures and a server that offers them. A test usually writes a manifest or a misbehaviour
// into the server, takes settings that point at it, changes one or two of them and runs the check.
// Routes, statuses and the request log outlive a single test, so names must not clash between
// tests, and anything counted is counted from a value taken just before.
const std::filesystem::path PROGRAM = "Contents/MacOS/velarto-desktop";
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* PACKAGE = "/pkg/velarto.tar.gz";
constexpr const char* TAMPERED_PACKAGE = "/pkg/tampered.tar.gz";
// What a Linux bundle of this architecture asks for, and the manifest keys it looks for.
const std::string ARCH(BUILD_ARCH);
// What "/{{target}}/{{arch}}/{{bundle_type}}" becomes once the updater fills it in: with
// BUILD_ARCH "x86_64" it is "/linux/x86_64/bundle". Routes are set up under this expanded path,
// while the settings carry the template.
const std::string PLATFORM_PATH = "/linux/" + ARCH + "/bundle";
// Preferred over ARCH_KEY when a manifest has both.
const std::string BUNDLE_KEY = "linux-" + ARCH + "-bundle";
const std::string ARCH_KEY = "linux-" + ARCH;
// Not a key a bundle accepts: a manifest that offers just this one and a Windows one must fail.
const std::string DEB_KEY = "linux-" + ARCH + "-deb";

// What libcurl reads from the environment.
constexpr const char* PROXY_VARIABLES[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// One server, two key pairs, one package and its signatures for every test of a process.
struct World {
  // Declared before the server, whose initialiser uses its path. Members are destroyed in reverse,
  // so the server goes before the directory it works in is removed.
  ScratchDir dir;
  UpdateServer server{dir.path() / "server"};
  std::string public_key;                         // base64 of the first key's file
  std::map<std::string, std::string> signatures;  // kind -> base64 of the signature file
  // The exact bytes that were signed, which a successful download must return.
  std::vector<std::uint8_t> package;

  World() {
    // Requests go to the local server, never through a proxy of the environment.
    for (const char* name : PROXY_VARIABLES) unsetenv(name);
    const fs::path keys = dir.path() / "keys";
    fs::create_directories(keys);
    // The -W option makes keys without a password, so neither this step nor the later signing
    // stops at a prompt. "other" makes a valid key pair that the settings do not trust.
    for (const char* name : {"key", "other"}) {
      run_ok({"minisign", "-G", "-W", "-p", (keys / name).string() + ".pub", "-s",
              (keys / name).string() + ".sec"});
    }
    // With -w0 the base64 has no line breaks, so the text can go into the settings as it is.
    public_key = run_ok({"base64", "-w0", (keys / "key.pub").string()});

    const fs::path tree = dir.path() / "tree" / "velarto.app" / "Contents" / "MacOS";
    write_file(tree / "velarto-desktop", "new program\n");
    // The package is written straight to the file the server answers from, and it has to be there
    // before the sign calls below, which read it from that place.
    const fs::path package_file = server.route(PACKAGE);
    fs::create_directories(package_file.parent_path());
    run_ok(
        {"tar", "czf", package_file.string(), "-C", (dir.path() / "tree").string(), "velarto.app"});
    package = read_bytes(package_file);
    std::string tampered(package.begin(), package.end());
    // Flips the lowest bit of the middle byte. The length stays the same, so the size cannot give
    // the change away and the signature has to.
    tampered[tampered.size() / 2] ^= 1;
    write_file(server.route(TAMPERED_PACKAGE), tampered);

    // The -t text is minisign's trusted comment, which the signature covers. The version is one of
    // several tab-separated fields here, so it has to be found among the others.
    sign("prehashed", "key", {"-t", "timestamp:1700000000\tfile:velarto.tar.gz\tversion:0.2.8"});
    // The -l option asks for minisign's older signature format, and the version has a leading "v".
    // A test expects this to pass for 0.2.8 all the same.
    sign("legacy", "key", {"-l", "-t", "version:v0.2.8"});
    // Without -t minisign writes its default trusted comment, which has no version field.
    sign("no_version", "key", {});
    // This and the next two sign the same package bytes under other versions. The signatures are
    // valid in themselves, so a refusal can come only from the version they name.
    sign("version_0.2.9", "key", {"-t", "version:0.2.9"});
    sign("version_0.2.6", "key", {"-t", "version:0.2.6"});
    sign("version_1.0.1", "key", {"-t", "version:1.0.1"});
    sign("other_key", "other", {"-t", "version:0.2.8"});
  }

  // Signs the served package with the named key and stores the signature file, in base64, under
  // `kind`. The kind also names the .minisig file, so each needs its own. The options go at the
  // end of the command line and may be empty.
  void sign(const std::string& kind, const std::string& key, std::vector<std::string> options) {
    const fs::path signature = dir.path() / "keys" / (kind + ".minisig");
    std::vector<std::string> argv = {"minisign", "-S",
                                     "-s",       (dir.path() / "keys" / key).string() + ".sec",
                                     "-m",       server.route(PACKAGE).string(),
                                     "-x",       signature.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    run_ok(argv);
    signatures[kind] = run_ok({"base64", "-w0", signature.string()});
  }

  // Settings for a running 0.2.7 that trusts the first key and the server's test CA, so 0.2.8
  // counts as newer and 0.2.6 as older. What is not set here keeps its default; tests change their
  // own copy.
  UpdaterSettings settings(std::vector<std::string> endpoints) const {
    UpdaterSettings settings;
    settings.endpoints = std::move(endpoints);
    settings.pubkey = public_key;
    settings.current_version = *parse_version("0.2.7");
    // Without this the server's certificate would not verify, and requests would fail before
    // reaching any manifest.
    settings.http.test_ca_file = server.ca_file();
    return settings;
  }

  // Serves `manifest` at an endpoint of its own and returns that endpoint's template.
  std::string serve_manifest(const std::string& name, const json& manifest) const {
    // The file goes to the expanded path, while the returned URL keeps its placeholders. For the
    // name "flat" on x86_64 that is /m/flat/linux/x86_64/bundle, which the updater reaches only if
    // it fills in all three. A name used twice would overwrite the earlier manifest.
    write_file(server.route("/m/" + name + PLATFORM_PATH), manifest.dump());
    return server.url("/m/" + name + "/{{target}}/{{arch}}/{{bundle_type}}");
  }
};

// Builds the World once for the suite, since it runs several tools and starts a server, and
// destroys it after the last test rather than at program exit.
class UpdateCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world = std::make_unique<World>(); }
  static void TearDownTestSuite() { world.reset(); }
  static inline std::unique_ptr<World> world;
};

// "no update", "downloaded <version>" or "failed: <error>".
std::string describe(const UpdateOutcome& outcome) {
  // The variant is tested for NoUpdate and Failed first, so the std::get at the end is reached
  // with a Downloaded. The version is printed from its parsed form: a manifest's "v0.2.8" comes
  // out as "0.2.8".
  if (std::holds_alternative<NoUpdate>(outcome)) return "no update";
  if (const auto* failed = std::get_if<Failed>(&outcome)) return "failed: " + failed->error.message;
  return "downloaded " + to_string(std::get<Downloaded>(outcome).release.version);
}

// One platform's value in a manifest's "platforms" object. The nested braces become a JSON object
// because each inner pair starts with a string.
json entry(const std::string& url, const std::string& signature) {
  return {{"url", url}, {"signature", signature}};
}

TEST_F(UpdateCheck, ManifestAndPackageTable) {
  const World& w = *world;
  const std::string package = w.server.url(PACKAGE);
  // No file is ever written for this route, so the server answers 404.
  const std::string missing = w.server.url("/pkg/missing.tar.gz");
  const std::string good = w.signatures.at("prehashed");
  // Must be set before the table runs; the redirect leads to the real package, so following it
  // gives the same bytes and the same valid signature.
  w.server.set_status("/pkg/redirect", "302 " + std::string(PACKAGE));

  struct Case {
    const char* name;
    json manifest;
    std::string expected;               // the start of `describe`
    bool unversioned_accepted = false;  // the publisher's older signatures name no version
  };
  const std::string no_version = w.signatures.at("no_version");
  // Each row departs from a good offer in what its name says. In "newer" the architecture key
  // points at the missing package, so the download succeeds only if the bundle key is preferred.
  // The two rows that accept unversioned signatures show the limits of that setting: it lets
  // through a signature without a version, but not one that names a different version.
  const Case cases[] = {
      {"newer",
       {{"version", "v0.2.8"},
        {"platforms", {{BUNDLE_KEY, entry(package, good)}, {ARCH_KEY, entry(missing, good)}}}},
       "downloaded 0.2.8"},
      {"same", {{"version", "0.2.7"}, {"url", package}, {"signature", good}}, "no update"},
      {"older", {{"version", "0.2.6"}, {"url", package}, {"signature", good}}, "no update"},
      {"arch_key_only",
       {{"version", "0.2.8"}, {"platforms", {{ARCH_KEY, entry(package, good)}}}},
       "downloaded 0.2.8"},
      {"no_platform_key",
       {{"version", "0.2.8"},
        {"platforms", {{"windows-x86_64", entry(package, good)}, {DEB_KEY, entry(package, good)}}}},
       "failed: none of the fallback platforms `" + BUNDLE_KEY + "`, `" + ARCH_KEY +
           "` were found"},
      {"flat", {{"version", "0.2.8"}, {"url", package}, {"signature", good}}, "downloaded 0.2.8"},
      {"flat_without_signature",
       {{"version", "0.2.8"}, {"url", package}},
       "failed: the `signature` field was not set on the updater response"},
      {"package_404",
       {{"version", "0.2.8"}, {"url", missing}, {"signature", good}},
       "failed: Download request failed with status: 404 Not Found"},
      {"package_redirected",
       {{"version", "0.2.8"}, {"url", w.server.url("/pkg/redirect")}, {"signature", good}},
       "downloaded 0.2.8"},
      {"other_key",
       {{"version", "0.2.8"}, {"url", package}, {"signature", w.signatures.at("other_key")}},
       "failed: the package was signed with the key"},
      {"tampered",
       {{"version", "0.2.8"}, {"url", w.server.url(TAMPERED_PACKAGE)}, {"signature", good}},
       "failed: the package signature is not valid"},
      {"signed_for_0.2.9",
       {{"version", "0.2.8"}, {"url", package}, {"signature", w.signatures.at("version_0.2.9")}},
       "failed: The update was signed for version 0.2.9, but the announced version is 0.2.8"},
      {"signed_without_version",
       {{"version", "0.2.8"}, {"url", package}, {"signature", no_version}},
       "failed: The update's signature names no version"},
      {"signed_without_version_accepted",
       {{"version", "0.2.8"}, {"url", package}, {"signature", no_version}},
       "downloaded 0.2.8",
       true},
      {"signed_for_0.2.9_unversioned_accepted",
       {{"version", "0.2.8"}, {"url", package}, {"signature", w.signatures.at("version_0.2.9")}},
       "failed: The update was signed for version 0.2.9, but the announced version is 0.2.8",
       true},
      // An older package, genuinely signed for its own version, announced as a newer one.
      {"signed_for_older_0.2.6",
       {{"version", "0.2.8"}, {"url", package}, {"signature", w.signatures.at("version_0.2.6")}},
       "failed: The update was signed for version 0.2.6, but the announced version is 0.2.8"},
      {"legacy_signature",
       {{"version", "0.2.8"}, {"url", package}, {"signature", w.signatures.at("legacy")}},
       "downloaded 0.2.8"},
      {"signature_not_base64",
       {{"version", "0.2.8"}, {"url", package}, {"signature", "#!"}},
       "failed: the signature cannot be decoded as base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = w.settings({w.serve_manifest(c.name, c.manifest)});
    // The table states the exception, the setting states the rule, hence the negation. Rows that
    // leave the field out run with the requirement on.
    settings.require_signed_version = !c.unversioned_accepted;
    const auto outcome = check_and_download(settings);
    // Compares the start only, because some expected texts leave off the end of the message.
    EXPECT_TRUE(describe(outcome).starts_with(c.expected)) << describe(outcome);
    // The version alone would not show that the right file arrived. The bytes are compared too,
    // which also covers the redirected package.
    if (const auto* downloaded = std::get_if<Downloaded>(&outcome)) {
      EXPECT_EQ(downloaded->package, w.package);
    }
  }
}

// An old package, genuinely signed for its own version, offered again: the download is refused
// whatever the manifest check let through, unless downgrades are allowed.
TEST_F(UpdateCheck, APackageSignedForAnOlderVersionIsNotDownloaded) {
  const World& w = *world;
  auto url = velarto::url::parse(w.server.url(PACKAGE));
  ASSERT_TRUE(url);
  UpdateRelease release;
  // The announced version and the signed one agree on 0.2.6, so the refusal can only come from
  // comparing it with the running 0.2.7.
  release.version = *parse_version("0.2.6");
  release.url = *url;
  release.signature = w.signatures.at("version_0.2.6");

  // No endpoints are needed: download_package is called directly with a release, so the manifest's
  // own version comparison never takes part.
  auto settings = w.settings({});
  for (const bool unversioned_accepted : {false, true}) {
    settings.require_signed_version = !unversioned_accepted;
    const auto refused = download_package(release, settings);
    // ASSERT rather than EXPECT, because the next statement reads the error, which exists only
    // when the download was refused.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "The update was signed for version 0.2.6, which is not newer than the running 0.2.7");
  }
  // The last pass of the loop left require_signed_version off. The signature does name a version,
  // so allowing downgrades is what changes the result here.
  settings.allow_downgrades = true;
  const auto downgrade = download_package(release, settings);
  ASSERT_TRUE(downgrade) << downgrade.error().message;
  EXPECT_EQ(*downgrade, w.package);
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The braces zero the whole structure, which leaves sin_port at 0, the request for a free port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  // The port is stored in network byte order. Port 8080 is held as the bytes 0x1F 0x90 and would
  // read as 36895 on a little-endian machine without the conversion.
  return ntohs(address.sin_port);
}

TEST_F(UpdateCheck, EndpointAndTransportTable) {
  const World& w = *world;
  const std::string tail = "/{{target}}/{{arch}}/{{bundle_type}}";
  // The status belongs to the expanded path, the one the server sees, while the endpoints below
  // use the template.
  w.server.set_status("/s/no-content" + PLATFORM_PATH, "204");
  w.server.set_status("/s/error" + PLATFORM_PATH, "500");
  const std::string no_content = w.server.url("/s/no-content" + tail);
  const std::string error = w.server.url("/s/error" + tail);
  // Has no placeholders, so the URL in the error message is exactly this text.
  const std::string unreachable = "https://localhost:" + std::to_string(closed_port()) + "/x";
  const std::string offer =
      w.serve_manifest("offer", {{"version", "0.2.8"},
                                 {"url", w.server.url(PACKAGE)},
                                 {"signature", w.signatures.at("prehashed")}});
  const std::string port = std::to_string(w.server.port());

  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    // Applied to the finished settings, so it can override what World::settings chose, such as the
    // CA file.
    std::function<void(HttpSettings&)> adjust;
    std::string expected;  // the start of `describe`
  };
  const auto keep = [](HttpSettings&) {};
  const Case cases[] = {
      {"no content", {no_content}, keep, "no update"},
      {"server error",
       {error},
       keep,
       "failed: Could not fetch a valid release JSON from the remote"},
      {"not found",
       {w.server.url("/s/none" + tail)},
       keep,
       "failed: Could not fetch a valid release JSON from the remote"},
      {"unreachable", {unreachable}, keep, "failed: request to " + unreachable + " failed: "},
      {"error, then an offer", {error, offer}, keep, "downloaded 0.2.8"},
      {"unreachable, then no content", {unreachable, no_content}, keep, "no update"},
      {"plain http",
       {"http://localhost:" + port + "/s/no-content" + tail},
       keep,
       "failed: the update URL http://localhost:" + port + "/s/no-content" + PLATFORM_PATH +
           " is not https"},
      {"plain http allowed reaches the network",
       {"http://localhost:" + port + "/s/no-content" + tail},
       [](HttpSettings& http) { http.dangerous_insecure_transport_protocol = true; },
       "failed: request to http://localhost:"},
      {"untrusted certificate",
       {no_content},
       [&](HttpSettings& http) { http.test_ca_file = w.server.other_ca_file(); },
       "failed: request to " + w.server.url("/s/no-content" + PLATFORM_PATH) + " failed: "},
      {"untrusted certificate accepted",
       {no_content},
       [&](HttpSettings& http) {
         http.test_ca_file = w.server.other_ca_file();
         http.dangerous_accept_invalid_certs = true;
       },
       "no update"},
      {"other host name",
       {"https://127.0.0.1:" + port + "/s/no-content" + tail},
       keep,
       "failed: request to https://127.0.0.1:" + port},
      {"other host name accepted",
       {"https://127.0.0.1:" + port + "/s/no-content" + tail},
       [](HttpSettings& http) { http.dangerous_accept_invalid_hostnames = true; },
       "no update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = w.settings(c.endpoints);
    c.adjust(settings.http);
    const std::string outcome = describe(check_and_download(settings));
    EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome;
  }
}

// The connection drops partway through the package: the download fails with the transport's error
// whatever part of it arrived, and the bundle, which gets only what was downloaded in full, keeps
// every byte of the old one.
TEST_F(UpdateCheck, ADownloadCutOffMidwayFailsAndTheBundleStaysAsItWas) {
  World& w = *world;
  const fs::path bundle = w.dir.path() / "cut" / "velarto.app";
  // A bundle of this test's own below "cut", apart from the keys, the package tree and the
  // server's files.
  write_file(bundle / "Contents/MacOS/velarto-desktop", "old program\n");
  const auto old_bundle = snapshot(bundle);
  const std::string whole(w.package.begin(), w.package.end());

  // Nothing, half, and all but the last byte: for a package of 200 bytes these are 0, 100 and 199.
  // The last is the hardest to notice, as almost everything arrived.
  for (const std::size_t kept : {std::size_t{0}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(kept);
    // The size goes into the name, so each pass has its own package route and its own manifest,
    // and no earlier cut carries over.
    const std::string name = "cut-" + std::to_string(kept);
    const std::string path = "/pkg/" + name + ".tar.gz";
    write_file(w.server.route(path), whole);
    w.server.cut_after(path, kept);
    const auto outcome = check_and_download(
        w.settings({w.serve_manifest(name, {{"version", "0.2.8"},
                                            {"url", w.server.url(path)},
                                            {"signature", w.signatures.at("prehashed")}})}));

    // The text must be the transport's. A signature error here would mean that a partial body had
    // been taken for a whole package and passed on to verification.
    EXPECT_TRUE(
        describe(outcome).starts_with("failed: request to " + w.server.url(path) + " failed: "))
        << describe(outcome);
    // What the update controller does with an outcome.
    if (const auto* downloaded = std::get_if<Downloaded>(&outcome)) {
      (void)install_package(downloaded->package, bundle, PROGRAM);
    }
    EXPECT_EQ(snapshot(bundle), old_bundle);
  }
}

// A server that stops sending partway, in the release JSON or in the package: the check gives up
// once nothing has moved for the stall limit instead of waiting for ever, and a stalled endpoint
// is passed over for the next.
TEST_F(UpdateCheck, AStalledTransferIsGivenUp) {
  World& w = *world;
  const std::string whole(w.package.begin(), w.package.end());
  const std::string stalled_package = "/pkg/stalled.tar.gz";
  write_file(w.server.route(stalled_package), whole);
  w.server.stall_after(stalled_package, whole.size() / 2);
  const std::string offers_stalled_package =
      w.serve_manifest("stalled-package", {{"version", "0.2.8"},
                                           {"url", w.server.url(stalled_package)},
                                           {"signature", w.signatures.at("prehashed")}});
  // Needs no URL or signature: the transfer stalls before the manifest can be read.
  const std::string stalled_manifest = w.serve_manifest("stalled-manifest", {{"version", "0.2.8"}});
  // Four bytes are too few to be a complete JSON object, so there is nothing usable even if the
  // updater looked at what arrived.
  w.server.stall_after("/m/stalled-manifest" + PLATFORM_PATH, 4);
  w.server.set_status("/s/stalled-then-none" + PLATFORM_PATH, "204");
  const std::string no_content =
      w.server.url("/s/stalled-then-none/{{target}}/{{arch}}/{{bundle_type}}");

  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    std::string expected;  // the start of `describe`
  };
  // In the second row "no update" can only come from the 204 of the second endpoint, since the
  // first never delivers a manifest. "Operation too slow" is libcurl's wording for a transfer
  // below its speed limit.
  const Case cases[] = {
      {"package",
       {offers_stalled_package},
       "failed: request to " + w.server.url(stalled_package) + " failed: Operation too slow"},
      {"release JSON, then no content", {stalled_manifest, no_content}, "no update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = w.settings(c.endpoints);
    // Short, so that each stalled request costs the test about a second. It must be set before the
    // check starts.
    settings.http.stall_limit = std::chrono::seconds(1);
    const std::string outcome = describe(check_and_download(settings));
    EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome;
  }
}

// A server that trickles its answer two bytes a second moves too fast for the stall limit: the
// request's time limit ends it. Each request has its own limit, the release JSON's and the
// package's, and the one that runs out fails the check like any other transport failure.
TEST_F(UpdateCheck, ATricklingServerRunsOutTheRequestsTimeLimit) {
  World& w = *world;
  const std::string whole(w.package.begin(), w.package.end());
  const std::string trickled_package = "/pkg/trickled.tar.gz";
  write_file(w.server.route(trickled_package), whole);
  w.server.trickle(trickled_package);
  const std::string offers_trickled_package =
      w.serve_manifest("trickled-package", {{"version", "0.2.8"},
                                            {"url", w.server.url(trickled_package)},
                                            {"signature", w.signatures.at("prehashed")}});
  // A complete and valid offer, so the slow delivery is the only thing that can make this check
  // fail.
  const std::string trickled_manifest =
      w.serve_manifest("trickled-manifest", {{"version", "0.2.8"},
                                             {"url", w.server.url(PACKAGE)},
                                             {"signature", w.signatures.at("prehashed")}});
  w.server.trickle("/m/trickled-manifest" + PLATFORM_PATH);

  struct Case {
    const char* name;
    std::string endpoint;
    // Shortens one of the two limits and leaves the other at its default, so the row shows which
    // request the limit belongs to.
    std::function<void(HttpSettings&)> limit;
    std::string expected;
  };
  // At two bytes a second about four bytes of body arrive within the 2 s, far short of either
  // document. In the "package" row the manifest itself is served at full speed.
  const Case cases[] = {
      {"release JSON", trickled_manifest,
       [](HttpSettings& http) { http.manifest_time_limit = std::chrono::seconds(2); },
       "failed: request to " + w.server.url("/m/trickled-manifest" + PLATFORM_PATH) +
           " failed: the update service did not answer within 2 s"},
      {"package", offers_trickled_package,
       [](HttpSettings& http) { http.package_time_limit = std::chrono::seconds(2); },
       "failed: request to " + w.server.url(trickled_package) +
           " failed: the update service did not answer within 2 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = w.settings({c.endpoint});
    c.limit(settings.http);
    // Compares the whole text, unlike the other tables: the message is the updater's own and names
    // both the URL and the limit.
    EXPECT_EQ(describe(check_and_download(settings)), c.expected);
  }
}

// The desktop's proxy carries the check and the download, each asked for its own URL, when the
// environment names none. A proxy variable of the environment, as libcurl reads it, decides
// instead; "direct://", no answer and a proxy libcurl cannot speak mean a direct connection.
TEST_F(UpdateCheck, RequestsTakeTheDesktopsProxyUnlessTheEnvironmentNamesOne) {
  World& w = *world;
  ConnectProxy proxy(w.dir.path() / "proxy.log");
  const std::string endpoint =
      w.serve_manifest("proxied", {{"version", "0.2.8"},
                                   {"url", w.server.url(PACKAGE)},
                                   {"signature", w.signatures.at("prehashed")}});
  // Nothing listens there, so a request sent through it would fail. Rows that give it as the
  // desktop's proxy and still download show that the environment decided.
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(closed_port());
  // The target a tunnel must name: the update server, for the manifest and the package alike.
  const std::string server = "localhost:" + std::to_string(w.server.port());

  struct Case {
    const char* name;
    std::optional<std::string> desktop_proxy;
    std::vector<std::pair<const char*, std::string>> environment;
    // Two when the proxy is used, one for the manifest and one for the package, and none for a
    // direct connection.
    std::size_t tunnels;
  };
  const Case cases[] = {
      {"desktop proxy", proxy.url(), {}, 2},
      {"desktop proxy, scheme in capitals", "HTTP" + proxy.url().substr(4), {}, 2},
      {"direct", "direct://", {}, 0},
      {"no answer", std::nullopt, {}, 0},
      {"a proxy libcurl cannot speak", "ftp" + dead_proxy.substr(4), {}, 0},
      {"the environment's proxy", dead_proxy, {{"https_proxy", proxy.url()}}, 2},
      {"the environment's exceptions", dead_proxy, {{"no_proxy", "localhost"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the check, as libcurl reads these variables when it makes a request. World's
    // constructor removed them all, so a row sees only the ones it names.
    for (const auto& [name, value] : c.environment) setenv(name, value.c_str(), 1);
    auto settings = w.settings({endpoint});
    std::vector<std::string> asked;
    // Holds references to `asked` and `c`, which both outlive the settings within this pass of the
    // loop.
    settings.http.proxy_for = [&](const velarto::url::Url& url) {
      asked.push_back(url.href());
      return c.desktop_proxy;
    };
    // The proxy and its log serve all rows, so each counts only the tunnels added after this
    // point.
    const std::size_t before = proxy.tunnels().size();

    // The outcome is the same in every row; how the requests travelled is what differs and is
    // checked below.
    EXPECT_EQ(describe(check_and_download(settings)), "downloaded 0.2.8");

    const auto tunnels = proxy.tunnels();
    EXPECT_EQ(tunnels.size() - before, c.tunnels);
    for (std::size_t i = before; i < tunnels.size(); ++i) EXPECT_EQ(tunnels[i], server);
    // The questions are checked only where the environment names nothing, and then there must be
    // exactly two, the manifest's expanded URL first and the package's second.
    if (c.environment.empty()) {
      EXPECT_EQ(asked, (std::vector<std::string>{w.server.url("/m/proxied" + PLATFORM_PATH),
                                                 w.server.url(PACKAGE)}));
    }
    // Puts the environment back to how World left it. A leftover https_proxy would decide the
    // route of later rows and tests.
    for (const auto& [name, value] : c.environment) unsetenv(name);
  }
}

TEST_F(UpdateCheck, RequestsCarryVersionPlatformAndHeaders) {
  World& w = *world;
  const std::string endpoint =
      w.serve_manifest("headers", {{"version", "1.0.1"},
                                   {"url", w.server.url(PACKAGE)},
                                   {"signature", w.signatures.at("version_1.0.1")}});
  // Adds a query to the path template, so a placeholder is also tried outside the path.
  auto settings = w.settings({endpoint + "?current={{current_version}}"});
  // Build metadata brings in a "+", which in a query can be read as a space. It has to arrive as
  // %2B, so "1.0.0+abc" is sent as "1.0.0%2Babc". The offered 1.0.1 is still newer.
  settings.current_version = *parse_version("1.0.0+abc");
  // The server's log also holds the requests of earlier tests, so this count is the index of the
  // first new one.
  const size_t before = w.server.requests().size();

  EXPECT_EQ(describe(check_and_download(settings)), "downloaded 1.0.1");

  const auto requests = w.server.requests();
  // ASSERT, because the two lines after it index into the list. Exactly two new requests also
  // means that nothing was fetched twice.
  ASSERT_EQ(requests.size(), before + 2);
  const json check = json::parse(requests[before]);
  const json download = json::parse(requests[before + 1]);
  EXPECT_EQ(check["path"], "/m/headers" + PLATFORM_PATH + "?current=1.0.0%2Babc");
  EXPECT_EQ(check["accept"], "application/json");
  // The expected header comes from the updater's own function, so its form is checked once on its
  // own before it is compared with what the server saw.
  EXPECT_TRUE(user_agent().starts_with("velarto-updater/"));
  EXPECT_EQ(check["user_agent"], user_agent());
  EXPECT_EQ(download["path"], PACKAGE);
  EXPECT_EQ(download["accept"], "application/octet-stream");
  EXPECT_EQ(download["user_agent"], user_agent());
}

}  // namespace
