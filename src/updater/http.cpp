/*
 * Runs one GET on a fresh libcurl handle and turns its outcome into a response or an error text.
 * `http_get` checks the scheme, has `make_request` configure the handle and then blocks in
 * curl_easy_perform, which calls `on_header` and `on_body`. These callbacks leave the reason
 * phrase, the body and two flags in a shared `Transfer`. The flags matter afterwards: a callback
 * that refuses data makes libcurl report a failure, and only the flags tell an unwanted body from
 * one that is too large.
 */
#include "updater/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>

#ifndef VELARTO_UPDATER_VERSION
#error "VELARTO_UPDATER_VERSION must be defined by the build"
#endif

namespace velarto::updater {
namespace {

// The two overloads let one deleter type serve both the handle and the header list.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter>;

// The static makes the global initialisation run once, even with several threads calling, and
// keeps its result: after a failure each later request fails too, without another try.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// What the callbacks collect during one transfer.
struct Transfer {
  // Borrowed, not owned. `http_get` sets it before the transfer starts, because `on_body` asks it
  // for the status.
  CURL* curl = nullptr;
  std::size_t body_limit = 0;
  std::string reason;
  std::vector<std::uint8_t> body;
  bool body_refused = false;  // a status whose body is not wanted
  // Set by `on_body` when it stops the transfer itself, so that the error can name the size limit
  // instead of a failed write.
  bool over_limit = false;
};

bool wants_body(long status) {
  return status >= 200 && status <= 299 && status != 204;
}

// Keeps the reason phrase of the latest status line ("HTTP/1.1 404 Not Found"); redirects and
// interim responses each bring their own.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  // libcurl hands over one header line per call, without a terminating zero, so the length has to
  // come from size * count.
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
    // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the reason starts at 13.
    // "HTTP/1.1 404" has no second space and gives an empty reason, which also clears that of an
    // earlier response.
    const std::size_t code_start = line.find(' ');
    const std::size_t reason_start =
        code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
    transfer.reason =
        reason_start == std::string_view::npos ? "" : std::string(line.substr(reason_start + 1));
  }
  // Any other return value would make libcurl abort the transfer, so lines that are not status
  // lines are reported as consumed too.
  return size * count;
}

// Receives the body in pieces and appends them, or returns 0 to make libcurl stop with a write
// error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (!wants_body(status)) {
    transfer.body_refused = true;
    return 0;  // ends the transfer: nothing of this body is read on
  }
  // Reserves once, before the first piece, to spare regrowth on a large package. The announced
  // length is only the server's word, so it is capped at the limit; an unknown length is -1 and
  // reserves nothing.
  if (transfer.body.empty()) {
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) {
      transfer.body.reserve(std::min(static_cast<std::size_t>(announced), transfer.body_limit));
    }
  }
  // The body never grows past the limit, so the subtraction cannot wrap, whereas adding the sizes
  // might. With a limit of 10 and 8 bytes held, 2 more fit and 3 are refused.
  if (length > transfer.body_limit - transfer.body.size()) {
    transfer.over_limit = true;
    return 0;
  }
  transfer.body.insert(transfer.body.end(), data, data + length);
  return length;
}

// Whether the environment names a proxy, or hosts to reach without one, the way libcurl reads it
// (it takes no upper-case HTTP_PROXY).
bool environment_sets_proxy() {
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                           "NO_PROXY", "no_proxy"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The desktop's proxy for `url`, when the environment leaves it to the desktop and libcurl can
// speak it.
std::optional<std::string> desktop_proxy(const url::Url& url, const HttpSettings& settings) {
  // The function is tested first because calling an empty std::function throws.
  if (!settings.proxy_for || environment_sets_proxy()) return std::nullopt;
  auto proxy = settings.proxy_for(url);
  if (!proxy) return std::nullopt;
  const std::size_t scheme_end = proxy->find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  std::string scheme = proxy->substr(0, scheme_end);
  // Only the copy used for the comparison is lowered; the proxy is returned as the desktop spelled
  // it. The unsigned char parameter keeps tolower defined for bytes above 0x7F.
  std::ranges::transform(scheme, scheme.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::string_view SPOKEN[] = {"http",    "https",  "socks4",
                                                "socks4a", "socks5", "socks5h"};
  if (std::ranges::find(SPOKEN, scheme) == std::end(SPOKEN)) return std::nullopt;
  return proxy;
}

// "2 s", "30 min", "1500 ms": a time limit as the error texts name it.
std::string limit_text(std::chrono::milliseconds limit) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  // Strictly more than a minute, so 60000 ms reads "60 s" and 1800000 ms reads "30 min"; 90000 ms
  // is no whole number of minutes and reads "90 s".
  if (limit > minutes(1) && limit % minutes(1) == limit.zero()) {
    return std::to_string(limit / minutes(1)) + " min";
  }
  if (limit % seconds(1) == limit.zero()) return std::to_string(limit / seconds(1)) + " s";
  return std::to_string(limit.count()) + " ms";
}

// The handle keeps the pointers to `headers`, `transfer` and `error_text`, so all three must
// outlive it. Strings such as the URL are copied by libcurl and may be temporaries.
Result<CurlHandle> make_request(const url::Url& url, const HttpSettings& settings,
                                const RequestLimits& limits, curl_slist* headers,
                                Transfer& transfer, char* error_text) {
  CurlHandle curl(curl_easy_init());
  if (!curl) return fail("the HTTP client could not be initialised");
  CURL* handle = curl.get();
  // Used for the first request and for redirects alike, so an https URL cannot lead to plain http
  // unless the setting allows it.
  const char* protocols = settings.dangerous_insecure_transport_protocol ? "http,https" : "https";
  // The chain stops at the first option that is refused, and the request is then not made: going
  // on could leave a protocol, certificate or size rule at libcurl's default. For the host check,
  // 2 is the value that compares names. The size option can reject an announced length early,
  // while `on_body` counts what really arrives. NOSIGNAL keeps timeouts from using signals, which
  // matters in a program with threads.
  const bool options_set =
      curl_easy_setopt(handle, CURLOPT_URL, url.href().c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent().data()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER,
                       settings.dangerous_accept_invalid_certs ? 0L : 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST,
                       settings.dangerous_accept_invalid_hostnames ? 0L : 2L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(transfer.body_limit)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>(settings.stall_limit.count())) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.time.count())) ==
          CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK;
  if (!options_set) return fail("the HTTP client does not support a required option");
  // The desktop is asked about the original URL only, not about redirect targets. Without a proxy
  // from it the option stays unset, and libcurl goes by the environment.
  if (const auto proxy = desktop_proxy(url, settings);
      proxy && curl_easy_setopt(handle, CURLOPT_PROXY, proxy->c_str()) != CURLE_OK) {
    return fail("the HTTP client cannot use the desktop's proxy");
  }
  // Left unset when empty, so that libcurl's default trust anchors stay in force.
  if (!settings.test_ca_file.empty() &&
      curl_easy_setopt(handle, CURLOPT_CAINFO, settings.test_ca_file.c_str()) != CURLE_OK) {
    return fail("the HTTP client cannot use the test CA file");
  }
  return curl;
}

}  // namespace

// Views a string literal, so it stays valid for the whole run and ends in a zero, which
// `make_request` relies on when it passes data() to libcurl.
std::string_view user_agent() {
  return "velarto-updater/" VELARTO_UPDATER_VERSION;
}

// Schemes other than http and https are refused whatever the settings say.
Result<> check_transport(const url::Url& url, const HttpSettings& settings) {
  if (url.scheme() == "https") return {};
  if (url.scheme() == "http" && settings.dangerous_insecure_transport_protocol) return {};
  return fail("the update URL " + url.href() + " is not https");
}

bool ran_out_of_time(std::chrono::steady_clock::duration elapsed, std::chrono::milliseconds limit) {
  // A limit of 2000 ms counts as run out from 1990 ms on. A limit of 0 means none, so the result
  // is then false.
  return limit > limit.zero() && elapsed + std::chrono::milliseconds(10) >= limit;
}

Result<HttpResponse> http_get(const url::Url& url, std::string_view accept,
                              const HttpSettings& settings, const RequestLimits& limits) {
  const std::size_t body_limit = limits.body_bytes;
  // Comes first, so that a refused URL causes no network traffic.
  if (auto allowed = check_transport(url, settings); !allowed) {
    return std::unexpected(allowed.error());
  }
  if (!curl_ready()) return fail("the HTTP client could not be initialised");

  // The append copies the text, so the temporary string may go; it returns null when memory runs
  // out.
  HeaderList headers(curl_slist_append(nullptr, ("Accept: " + std::string(accept)).c_str()));
  if (!headers) return fail("the HTTP client could not be initialised");
  Transfer transfer;
  transfer.body_limit = body_limit;
  // Starts empty, so that text in it later can only come from libcurl. Like the header list and
  // the transfer it is declared before the handle and therefore destroyed after it.
  char error_text[CURL_ERROR_SIZE] = "";
  auto curl = make_request(url, settings, limits, headers.get(), transfer, error_text);
  if (!curl) return std::unexpected(curl.error());
  transfer.curl = curl->get();

  // The steady clock does not jump when the system time is changed, which would spoil the choice
  // between a stall and the time limit.
  const auto start = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(curl->get());
  // libcurl reports a stall and the end of the time limit with the same code.
  if (code == CURLE_OPERATION_TIMEDOUT &&
      ran_out_of_time(std::chrono::steady_clock::now() - start, limits.time)) {
    return fail("request to " + url.href() + " failed: the update service did not answer within " +
                limit_text(limits.time));
  }
  // The limit can be hit in two ways: `on_body` counted too many bytes, or libcurl itself refused
  // the size.
  if (transfer.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
    return fail("the response from " + url.href() + " is larger than " +
                std::to_string(body_limit) + " bytes");
  }
  // A refused body also ends in an error code, but it is a normal answer: a 404 with an error page
  // becomes a response with status 404 and an empty body.
  if (code != CURLE_OK && !transfer.body_refused) {
    // The buffer's text is more specific than the general one for the code, but libcurl does not
    // fill it for every error.
    const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return fail("request to " + url.href() + " failed: " + detail);
  }

  HttpResponse response;
  curl_easy_getinfo(curl->get(), CURLINFO_RESPONSE_CODE, &response.status);
  // HTTP/2 and later send no reason phrase, so the standard one stands in for them.
  response.reason = transfer.reason.empty() ? std::string(standard_reason_phrase(response.status))
                                            : transfer.reason;
  if (wants_body(response.status)) response.body = std::move(transfer.body);
  return response;
}

// The views point at literals and need no owner. For a status not listed, such as 299, the result
// is empty, and so is the response's reason if the server sent none.
std::string_view standard_reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

}  // namespace velarto::updater
