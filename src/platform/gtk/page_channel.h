// The way from a page to the shell. Only the top frame's page has it: the handler lives in a
// script world of the shell's own, which no page script can reach, and a script of that world in
// the top frame passes on what the page in that same frame posts to itself. A sub-frame, of
// whatever origin, has nothing to call and cannot pose as the top frame's page. Messages longer
// than the shell reads are refused there, before they leave JavaScript.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace velarto::gtk {

// Registers the handler and adds the two scripts of the channel to a view's content manager.
void add_page_channel(WebKitUserContentManager* content, const char* handler_name);

struct ChannelMessage {
  std::string page_url;  // of the document that posted it
  std::string json;
};

// A message as the channel's script sends it; nothing when it is not one.
std::optional<ChannelMessage> read_channel_message(JSCValue* message);

}  // namespace velarto::gtk
