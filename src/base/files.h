// The few file-system steps behind the shell's lasting files (markers, login items), done so that a
// crash or a failure never leaves a half-written file and a link planted at a target is replaced,
// never written through. Errors read "<path>: <reason>".
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace velarto::files {

// Directories the shell creates hold per-user data: private to the user, as the XDG base
// directory rules ask.
inline constexpr mode_t PRIVATE_DIRECTORY_MODE = 0700;
inline constexpr mode_t FILE_MODE = 0644;

Error error_at(const std::filesystem::path& path, int error_number);

// Creates `dir` and its missing parents with `mode`. Existing directories, or links to them, are
// left as they are; anything else in the way is an error.
Result<> create_directories(const std::filesystem::path& dir, mode_t mode);

// Creates `dir` alone; its parent must exist. An existing directory is fine.
Result<> create_directory(const std::filesystem::path& dir, mode_t mode);

// Makes `dir` a directory nobody but the user can enter, for data the user's other programs and
// other users must not read: created with its missing parents (PRIVATE_DIRECTORY_MODE), or, when it
// exists, checked to be a directory of its own (a link there is refused, never followed) owned by
// the user, with any group and other permission taken away. Parents that exist are left as they
// are.
Result<> make_private_directory(const std::filesystem::path& dir);

// Puts a file holding `content` at `path`: written and flushed under a hidden temporary name in the
// same directory, then renamed over `path`. The parent directory must exist.
Result<> replace_file(const std::filesystem::path& path, std::string_view content, mode_t mode);

// Removes the entry at `path` (a link itself, not what it points to); an absent entry is fine.
Result<> remove_file(const std::filesystem::path& path);

// Whether an entry (a link counts, whatever it points to) is at `path`.
Result<bool> entry_exists(const std::filesystem::path& path);

}  // namespace velarto::files
