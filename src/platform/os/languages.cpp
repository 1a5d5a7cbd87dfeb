/*
 * Reduces a locale name to a language tag, cutting before comparing so "C.UTF-8" gives "".
 */
#include "platform/os/languages.h"

#include <algorithm>

namespace velarto::os {

std::string language_tag_from_locale_name(std::string_view name) {
  std::string tag(name.substr(0, name.find_first_of(".@")));
  if (tag == "C" || tag == "POSIX") return {};
  std::ranges::replace(tag, '_', '-');
  return tag;
}

}  // namespace velarto::os
