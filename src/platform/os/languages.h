// The user's languages as the operating system names them, turned into the language tags the
// core reads. No GUI: every backend may use this.
#pragma once

#include <string>
#include <string_view>

namespace velarto::os {

// The language tag a POSIX locale name stands for: "en_US.UTF-8" gives "en-US" and
// "sr_RS@latin" gives "sr-RS" (the charset and the modifier go, "_" becomes "-"). "C" and
// "POSIX", which name no language, give "".
std::string language_tag_from_locale_name(std::string_view name);

}  // namespace velarto::os
