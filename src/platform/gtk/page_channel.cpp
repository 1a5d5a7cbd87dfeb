/*
 * Links a page to native code through two injected scripts that run in separate script worlds. The
 * page's call posts a message with a reply port to its own window; the second script checks it,
 * turns it into JSON text and hands it to the native handler together with the page's address. The
 * handler's answer returns through the port and settles the page's promise. add_page_channel does
 * the setup, and read_channel_message unpacks what the handler receives.
 */
#include "platform/gtk/page_channel.h"

#include <string>
#include <string_view>

#include "platform/gtk/owned.h"
#include "platform/platform.h"

namespace velarto::gtk {

namespace {

// The handler registration and the channel's script must name the same world, or the script would
// not find the handler.
constexpr const char* WORLD = "velarto-page-channel";
// The key under which a page's message travels from the page's world to the channel's.
#define CHANNEL_KEY "velartoPageMessage"

using UserScript = Unique<WebKitUserScript, webkit_user_script_unref>;

// In the page's world: the call pages use. It posts the message to its own window with a port for
// the answer.
constexpr const char* PAGE_SIDE = R"js((function () {
  if (window.top !== window) return;
  var post = function (message) {
    return new Promise(function (resolve, reject) {
      var channel = new MessageChannel();
      channel.port1.onmessage = function (event) {
        channel.port1.close();
        var answer = event.data || {};
        if (answer.ok) resolve(answer.value); else reject(new Error(String(answer.error)));
      };
      window.postMessage({ )js" CHANNEL_KEY R"js(: message }, "*", [channel.port2]);
    });
  };
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze({ HANDLER: Object.freeze({ postMessage: post }) }) }),
    configurable: false, enumerable: false, writable: false
  });
})();)js";

// In the channel's world, top frame only: passes on what this frame's page posted to itself.
constexpr const char* CHANNEL_SIDE = R"js((function () {
  var handler = window.webkit.messageHandlers.HANDLER;
  var limit = LIMIT;
  window.addEventListener("message", function (event) {
    var port = event.ports && event.ports[0];
    if (event.source !== window || !port) return;
    var data = event.data;
    if (data === null || typeof data !== "object" || !(")js" CHANNEL_KEY R"js(" in data)) return;
    var answer = function (value) { port.postMessage(value); port.close(); };
    var text;
    try { text = JSON.stringify(data.)js" CHANNEL_KEY R"js(); } catch (e) { text = undefined; }
    if (typeof text !== "string") return answer({ ok: false, error: "invalid command message" });
    if (text.length > limit) return answer({ ok: false, error: "command message too large" });
    handler.postMessage({ page: location.href, json: text }).then(
      function (value) { answer({ ok: true, value: value }); },
      function (error) { answer({ ok: false, error: String(error && error.message || error) }); });
  });
})();)js";

#undef CHANNEL_KEY

// Into the top frame, before the page's own scripts: in the page's world when `world` is null.
void add_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
  const auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  const auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  // The two null lists set no limit on the addresses the script runs for. The content manager
  // keeps its own reference, so this one can go at the end of the function.
  UserScript script(
      world != nullptr
          ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

// The scripts name the handler and the limit by these words.
std::string filled_in(std::string_view script, std::string_view handler_name) {
  std::string text(script);
  const auto replace = [&text](std::string_view word, const std::string& value) {
    // The match is case-sensitive, so "messageHandlers" and the variable "limit" are left alone.
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
      text.replace(at, word.size(), value);
      // Steps past the inserted value, so a value that contains the word itself is not replaced
      // again without end.
      at += value.size();
    }
  };
  // The name lands in the script after a dot and as an object key, so it must be a plain
  // JavaScript identifier. It must not contain "LIMIT" either, since the next pass would replace
  // that part.
  replace("HANDLER", std::string(handler_name));
  replace("LIMIT", std::to_string(platform::MAX_PAGE_MESSAGE_BYTES));
  return text;
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  auto value = adopt(jsc_value_object_get_property(object, name));
  // A missing property arrives as JavaScript's undefined, which is not a string, so it gives
  // nothing, just as a number or an object does.
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  const OwnedText text(jsc_value_to_string(value.get()));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

}  // namespace

void add_page_channel(WebKitUserContentManager* content, const char* handler_name) {
  // The variant with a reply makes the handler's postMessage return a promise, which the channel's
  // script waits on to answer the page.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name,
                                                                         WORLD);
  // The null world puts this script among the page's own, where it defines window.webkit as a
  // frozen property before the page's scripts run.
  add_script(content, filled_in(PAGE_SIDE, handler_name), nullptr);
  add_script(content, filled_in(CHANNEL_SIDE, handler_name), WORLD);
}

std::optional<ChannelMessage> read_channel_message(JSCValue* message) {
  if (message == nullptr || !jsc_value_is_object(message)) return std::nullopt;
  auto page = string_property(message, "page");
  auto json = string_property(message, "json");
  // Both parts are required, but an empty string counts as present; judging the content is left to
  // the caller.
  if (!page || !json) return std::nullopt;
  return ChannelMessage{std::move(*page), std::move(*json)};
}

}  // namespace velarto::gtk
