// The gateway for commands pages send to the shell (a message with a command name and its
// arguments). Every call goes through the capability check first; the few allowed commands this
// shell can answer are answered here, the others are refused as unavailable.
#pragma once

#include <string>
#include <string_view>

#include "config/capability.h"
#include "platform/platform.h"

namespace velarto {

// Local content is a page of the shell's packaged assets; everything else is remote.
config::ContentKind content_kind_of(std::string_view page_url);

// The message's JSON is {"cmd": "plugin:<plugin>|<command>", "args": {...}}.
platform::PageMessageAnswer answer_page_command(const platform::PageMessage& message);

}  // namespace velarto
