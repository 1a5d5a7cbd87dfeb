// One blocking HTTPS GET through libcurl, as the update check and the download make it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/error.h"
#include "url/url.h"

namespace velarto::updater {

struct HttpSettings {
  // Allows plain http URLs. Off: only https is spoken, redirects included.
  bool dangerous_insecure_transport_protocol = false;
  // Accepts any server certificate. Off: certificates must chain to a trusted anchor.
  bool dangerous_accept_invalid_certs = false;
  // Accepts a certificate issued for another host. Off: the host name must match.
  bool dangerous_accept_invalid_hostnames = false;
  // Test builds only: a CA file that replaces the system's trust anchors. The product passes
  // it only when it was built with a test CA; empty means the system's anchors.
  std::filesystem::path test_ca_file;
  // A transfer that moves less than a byte a second for this long is given up, so that a
  // stalled server cannot hold a check (and the update items with it) for ever.
  std::chrono::seconds stall_limit{60};
  // The longest a whole request may take however steadily it moves, against a server that
  // trickles a few bytes a second. The release JSON is small; a package is large and may come
  // over a slow line.
  std::chrono::milliseconds manifest_time_limit = std::chrono::seconds(60);
  std::chrono::milliseconds package_time_limit = std::chrono::minutes(30);
  // The desktop's proxy for a request's URL: nothing or "direct://" for none. Asked once per
  // request, only when no proxy variable libcurl reads is set in the environment (those decide
  // then), and a proxy libcurl cannot speak (not http, https, socks4, socks4a, socks5 or
  // socks5h) counts as none.
  std::function<std::optional<std::string>(const url::Url&)> proxy_for;
};

// A hostile or broken server must not make the shell hold unbounded data in memory: bodies
// beyond these sizes fail the request. A package is far below 1 GiB, a manifest below 8 MiB.
inline constexpr std::size_t PACKAGE_BODY_LIMIT = std::size_t{1} << 30;
inline constexpr std::size_t MANIFEST_BODY_LIMIT = std::size_t{8} << 20;

struct HttpResponse {
  long status = 0;
  std::string reason;  // reason phrase of the status line, or the standard one when it has none
  // Read only for statuses 200 to 299 other than 204; empty otherwise.
  std::vector<std::uint8_t> body;
};

// "velarto-updater/<version>".
std::string_view user_agent();

// Fails when `url` is not https and the settings do not allow plain http.
Result<> check_transport(const url::Url& url, const HttpSettings& settings);

// What one request may take: the caller picks them for what it fetches.
struct RequestLimits {
  std::size_t body_bytes = 0;
  std::chrono::milliseconds time{0};  // the whole request, redirects included; 0: none
};

// Sends a GET with the given Accept header and follows redirects. Transport failures (no
// connection, TLS refused, a body over the limit, the time limit run out) are errors; any HTTP
// status is a response.
Result<HttpResponse> http_get(const url::Url& url, std::string_view accept,
                              const HttpSettings& settings, const RequestLimits& limits);

// Whether a transfer that libcurl ended as timed out after `elapsed` (measured from before it
// started) ran out of its time limit rather than stalled. libcurl keeps time by a clock of its
// own (the raw monotonic clock, in whole milliseconds), so it may stop a transfer a few
// milliseconds before the limit as the caller measures it; a stall within 10 ms of the limit is
// running out of time too.
bool ran_out_of_time(std::chrono::steady_clock::duration elapsed, std::chrono::milliseconds limit);

// The standard reason phrase of an HTTP status ("Not Found" for 404), or "" for an unknown one.
std::string_view standard_reason_phrase(long status);

}  // namespace velarto::updater
