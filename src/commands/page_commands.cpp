/*
 * Answers the commands a page sends as JSON text. answer_page_command checks size, then shape,
 * then whether the window label and the kind of page may use the command, and only then looks for
 * a result in app_query. Each outcome is a flag with a text: JSON on success, a plain message on
 * refusal.
 */
#include "commands/page_commands.h"

#include <nlohmann/json.hpp>

#include "config/build_config.h"
#include "url/url.h"

namespace velarto {

namespace {

platform::PageMessageAnswer refused(std::string message) {
  return {false, std::move(message)};
}

// dump writes JSON, so the string app goes out as "app" with its quotes and a boolean as true.
platform::PageMessageAnswer value(const nlohmann::json& result) {
  return {true, result.dump()};
}

// The read-only application queries; nothing else is served by this shell.
std::optional<nlohmann::json> app_query(std::string_view command) {
  if (command == "plugin:app|name") return std::string(config::PRODUCT_NAME);
  if (command == "plugin:app|version") return std::string(config::VERSION);
  if (command == "plugin:app|identifier") return std::string(config::BUNDLE_IDENTIFIER);
  if (command == "plugin:app|bundle_type") return "app";
  if (command == "plugin:app|supports_multiple_windows") return true;
  // Means the command is unknown here, which the caller turns into a refusal.
  return std::nullopt;
}

}  // namespace

// A URL that does not parse counts as Remote, like one of any other scheme.
config::ContentKind content_kind_of(std::string_view page_url) {
  const auto parsed = url::parse(page_url);
  if (parsed && parsed->scheme() == config::PACKAGED_ASSET_SCHEME)
    return config::ContentKind::Local;
  return config::ContentKind::Remote;
}

platform::PageMessageAnswer answer_page_command(const platform::PageMessage& message) {
  // No command of the capability takes more than a few fields.
  if (message.json.size() > platform::MAX_PAGE_MESSAGE_BYTES) {
    return refused("command message too large");
  }
  // The false turns off exceptions, so malformed text gives a discarded value. The tests below run
  // in order: contains must precede the lookup, as indexing a const object by an absent key is
  // undefined.
  const auto parsed = nlohmann::json::parse(message.json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") ||
      !parsed["cmd"].is_string()) {
    return refused("invalid command message");
  }
  const std::string command = parsed["cmd"].get<std::string>();
  // Comes before the query, so a command that is not allowed gets the same refusal whether or not
  // app_query knows it.
  if (!config::is_command_allowed(message.window_label, content_kind_of(message.page_url),
                                  command)) {
    return refused(command + " not allowed on window \"" + std::string(message.window_label) +
                   "\"");
  }
  if (auto result = app_query(command)) return value(*result);
  return refused(command + " is not available in this shell");
}

}  // namespace velarto
