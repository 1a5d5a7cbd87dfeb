// Semantic versions (semver 2.0.0): parsing, precedence and printing.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "updater/error.h"

namespace velarto::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers between "-" and "+", in order
  std::vector<std::string> build;        // identifiers after "+", in order

  // Exact identity, build metadata included; precedence is `compare_precedence`.
  friend bool operator==(const Version&, const Version&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly: no leading zeros in numbers, no empty
// identifiers, no surrounding text.
Result<Version> parse_version(std::string_view text);

// Like `parse_version`, after removing any leading "v" characters ("v1.2.3", "vv1.2.3").
Result<Version> parse_version_lenient(std::string_view text);

// Precedence as semver defines it; build metadata is ignored.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

std::string to_string(const Version& version);

// `text` without its leading "v" characters.
std::string_view strip_v_prefix(std::string_view text);

}  // namespace velarto::updater
