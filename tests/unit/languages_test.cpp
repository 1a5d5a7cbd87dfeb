// The platform's reading of POSIX locale names as language tags, and what the core makes of them.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/languages.h"
#include "text/strings.h"

namespace {

using velarto::UiLanguage;
using velarto::os::language_tag_from_locale_name;

TEST(LocaleNames, BecomePlainLanguageTags) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"en_US.UTF-8", "en-US"},
      {"en_US", "en-US"},
      {"en.UTF-8", "en"},
      {"en@quot", "en"},
      {"vi_VN.utf8", "vi-VN"},
      {"sr_RS@latin", "sr-RS"},
      {"ja_JP.eucJP@x", "ja-JP"},
      {"en-GB", "en-GB"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"", ""},
  };
  for (const auto& [name, tag] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(language_tag_from_locale_name(name), tag);
  }
}

// The charset or modifier of a POSIX name never hides its language once the platform has read it.
TEST(LocaleNames, ChooseTheLanguageTheyName) {
  const std::pair<std::string_view, UiLanguage> cases[] = {
      {"en.UTF-8", UiLanguage::En}, {"vi.UTF-8", UiLanguage::Vi},    {"en@quot", UiLanguage::En},
      {"vi_VN", UiLanguage::Vi},    {"ja_JP.UTF-8", UiLanguage::Ja}, {"C.UTF-8", UiLanguage::Ja},
  };
  for (const auto& [name, language] : cases) {
    SCOPED_TRACE(name);
    const std::string tag = language_tag_from_locale_name(name);
    EXPECT_EQ(velarto::ui_language(std::span(&tag, tag.empty() ? 0 : 1)), language);
  }
}

}  // namespace
