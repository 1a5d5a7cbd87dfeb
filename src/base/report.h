// One-line reports on standard error: "[velarto] " + what failed + ": " + why.
#pragma once

#include <string_view>

namespace velarto {

// `description` is the fixed text before the colon, e.g. "failed to build main window".
void report(std::string_view description, std::string_view error);
// A report that carries no error text.
void report(std::string_view message);

}  // namespace velarto
