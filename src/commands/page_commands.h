// The gateway for commands pages send to the shell (a message with a command name and its
// arguments). Every call goes through the capability check first; the few allowed commands this
// shell can answer are answered here, the others are refused as unavailable.
#pragma once

#include <string>
#include <string_view>

#include "config/capability.h"

namespace velarto {

// The window and the page a command came from, as the web view reports them.
struct CommandSender {
  std::string_view window_label;
  std::string_view page_url;
};

struct PageCommandAnswer {
  bool ok = false;
  std::string value;  // JSON text of the result when ok, else the error message
};

// Local content is a page of the shell's packaged assets; everything else is remote.
config::ContentKind content_kind_of(std::string_view page_url);

// `message` is the JSON the page posted: {"cmd": "plugin:<plugin>|<command>", "args": {...}}.
PageCommandAnswer answer_page_command(const CommandSender& sender, std::string_view message);

}  // namespace velarto
