/*
 * Keeps tests out of the user's real directories by pointing HOME and XDG_CONFIG_HOME at a
 * temporary directory while an override object lives. One override spans the whole test run. Those
 * made by fixtures nest inside it and put its values back when they end, so overrides must end in
 * the reverse order of their creation.
 */
#include "support/shell_fixture.h"

#include <stdlib.h>

namespace velarto::testing {

namespace {

std::optional<std::string> environment_value(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void restore(const char* name, const std::optional<std::string>& value) {
  // A variable that was absent is removed again, since an empty value is not the same as none.
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// No behaviour test may write into the real user's directories, whatever fixture it uses.
class PrivateUserDirectories : public ::testing::Environment {
 public:
  void SetUp() override { override_.emplace(); }
  void TearDown() override { override_.reset(); }

 private:
  std::optional<UserDirectoriesOverride> override_;
};

// GoogleTest takes ownership of the environment, and registering it during static initialisation
// puts it in place before the tests run.
[[maybe_unused]] const auto* const private_user_directories =
    ::testing::AddGlobalTestEnvironment(new PrivateUserDirectories);

}  // namespace

UserDirectoriesOverride::UserDirectoriesOverride()
    : saved_home_(environment_value("HOME")),
      saved_config_home_(environment_value("XDG_CONFIG_HOME")) {
  ::setenv("HOME", home_.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home_.path() / ".config").c_str(), 1);
}

UserDirectoriesOverride::~UserDirectoriesOverride() {
  restore("HOME", saved_home_);
  restore("XDG_CONFIG_HOME", saved_config_home_);
}

std::filesystem::path UserDirectoriesOverride::autostart_entry() const {
  return home_.path() / ".config/autostart/velarto.desktop";
}

}  // namespace velarto::testing
