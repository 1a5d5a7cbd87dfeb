/*
 * Unpacks a package held in memory into a directory, or only looks through its headers for a
 * program, with libarchive doing the reading and the writing to disk. Both walks reduce entry
 * paths with the same function, so the header check looks for the program under the path that
 * extraction would give it. Extraction checks an entry's path, kind and link target before it
 * writes that entry. The first failure ends the walk and leaves earlier entries on disk; removing
 * them is up to the caller, for which the temporary directory type can serve.
 */
#include "updater/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

namespace velarto::updater {
namespace fs = std::filesystem;

namespace {

// The same call frees readers and disk writers, so one handle type serves both.
struct ArchiveDeleter {
  void operator()(archive* handle) const { archive_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveDeleter>;

// Splits at slashes and skips empty pieces: "a//b/" gives "a" and "b". The pieces are views into
// `path`, so its characters must outlive them.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// Must be called before the handle is freed or used again, since the detail text belongs to it.
std::string archive_error(archive* handle, std::string_view what) {
  const char* detail = archive_error_string(handle);
  return std::string(what) + ": " + (detail != nullptr ? detail : "unknown error");
}

// Reading accepts gzip-compressed tar only.
Result<ArchiveHandle> open_package(std::span<const std::uint8_t> package) {
  ArchiveHandle reader(archive_read_new());
  if (!reader) return fail("the archive reader could not be initialised");
  // The reader keeps pointing into `package` rather than copying it, so the bytes must outlive the
  // returned handle.
  if (archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK ||
      archive_read_support_format_tar(reader.get()) != ARCHIVE_OK ||
      archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return fail(archive_error(reader.get(), "the update package cannot be read"));
  }
  return reader;
}

// The next entry's header, or nullptr after the last.
Result<archive_entry*> next_header(archive* reader) {
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(reader, &entry);
  if (status == ARCHIVE_EOF) return nullptr;
  // libarchive's statuses fall as they get worse, so this lets warnings pass and stops at real
  // failures. The same comparison is used for the calls below.
  if (status < ARCHIVE_WARN) return fail(archive_error(reader, "the update package is damaged"));
  return entry;
}

// libarchive's own guards stay on as a second line behind `stripped_entry_path`. Entry paths are
// made absolute (below `destination`), so its refusal of absolute paths cannot be used; the
// archive's own paths are checked for that instead. Existing files are never replaced, so no
// entry can turn an earlier directory into a link. SUID, SGID and sticky bits are dropped (no
// ARCHIVE_EXTRACT_PERM), and owners are not restored (no ARCHIVE_EXTRACT_OWNER).
Result<ArchiveHandle> open_disk_writer() {
  ArchiveHandle writer(archive_write_disk_new());
  if (!writer) return fail("the archive writer could not be initialised");
  const int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                    ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE;
  if (archive_write_disk_set_options(writer.get(), flags) != ARCHIVE_OK) {
    return fail(archive_error(writer.get(), "the archive writer could not be set up"));
  }
  return writer;
}

// Only regular files, directories and links that stay inside the tree.
Result<> check_entry_kind(archive_entry* entry, const std::string& stripped) {
  // Tested before the file type, because a hard link has no type of its own and could pass below
  // as a regular file.
  if (archive_entry_hardlink(entry) != nullptr) {
    return fail("the update package holds a hard link, which is not allowed: " + stripped);
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return {};
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      // A missing target becomes an empty one, which the check refuses.
      return check_symlink_target(stripped, target != nullptr ? target : "");
    }
    default:
      return fail("the update package holds an entry that is not a file, directory or link: " +
                  stripped);
  }
}

Result<> copy_entry_data(archive* reader, archive* writer, const std::string& stripped) {
  while (true) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return fail(archive_error(reader, "cannot read " + stripped));
    // The offset goes along with each block, so gaps in a sparse file keep their place.
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return fail(archive_error(writer, "cannot write " + stripped));
    }
  }
}

Result<> extract_entry(archive* reader, archive* writer, archive_entry* entry,
                       const std::string& stripped, const fs::path& destination) {
  if (auto allowed = check_entry_kind(entry, stripped); !allowed) return allowed;
  // `stripped` has to be relative here: joining an absolute path would discard `destination`.
  const std::string target = (destination / stripped).string();
  archive_entry_set_pathname(entry, target.c_str());
  if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
    return fail(archive_error(writer, "cannot extract " + stripped));
  }
  // Directories and links carry no data, and neither do empty files.
  if (archive_entry_size(entry) > 0) {
    if (auto copied = copy_entry_data(reader, writer, stripped); !copied) return copied;
  }
  if (archive_write_finish_entry(writer) < ARCHIVE_WARN) {
    return fail(archive_error(writer, "cannot finish " + stripped));
  }
  return {};
}

}  // namespace

Result<TempDir> TempDir::create(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so afterwards `pattern` is the name of the new
  // directory.
  if (mkdtemp(pattern.data()) == nullptr) {
    return fail("cannot make a temporary directory in " + parent.string() + ": " +
                std::generic_category().message(errno));
  }
  return TempDir(fs::path(pattern));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path has no guaranteed value. Clearing it leaves exactly one object that removes
  // the directory.
  other.path_.clear();
}

TempDir::~TempDir() {
  // An empty path marks an object that was moved from or released.
  if (!path_.empty()) remove_tree(path_);
}

void remove_tree(const fs::path& path) {
  // This runs from a destructor, so filesystem failures go into an error code instead of being
  // thrown.
  std::error_code error;
  fs::remove_all(path, error);
  if (!error) return;
  // A directory without write or search permission (the archive may set such modes) stops the
  // removal; grant them to the owner and try again.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  // The iterator yields a directory before descending into it, so the permissions granted in the
  // body are in place when the next step opens it.
  for (auto it = fs::recursive_directory_iterator(path, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // `is_directory` follows links; the second test keeps the change of mode from reaching a
    // link's target.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(path, error);
}

Result<std::string> stripped_entry_path(std::string_view entry_path) {
  if (entry_path.starts_with('/')) {
    return fail("the update package holds an absolute path: " + std::string(entry_path));
  }
  const auto components = path_components(entry_path);
  std::string stripped;
  for (std::size_t i = 0; i < components.size(); ++i) {
    // Comes before the first component is dropped, so "../x" is refused as well.
    if (components[i] == "..") {
      return fail("the update package holds a path with \"..\": " + std::string(entry_path));
    }
    // For example "app//bin/./x" has the components "app", "bin", "." and "x", and gives "bin/x".
    if (i == 0 || components[i] == ".") continue;
    if (!stripped.empty()) stripped += '/';
    stripped += components[i];
  }
  return stripped;
}

Result<> check_symlink_target(std::string_view link_path, std::string_view target) {
  const auto refuse = [&] {
    return fail("the update package holds a link that points outside it: " +
                std::string(link_path) + " -> " + std::string(target));
  };
  if (target.empty() || target.starts_with('/')) return refuse();
  // `link_path` needs at least one component, or the subtraction would wrap around to a huge
  // depth. Extraction ensures this by skipping entries whose stripped path is empty.
  const std::size_t depth = path_components(link_path).size() - 1;  // directories above the link
  std::size_t climbs = 0;
  bool named = false;
  for (std::string_view component : path_components(target)) {
    if (component == ".") return refuse();
    // For a link at "a/b/c" the depth is 2: "../../d" passes with two climbs, "../../../d" is
    // refused at the third, and "x/../d" is refused because ".." follows a name.
    if (component == "..") {
      if (named || ++climbs > depth) return refuse();
    } else {
      named = true;
    }
  }
  return {};
}

Result<> extract_package(std::span<const std::uint8_t> package, const fs::path& destination) {
  auto reader = open_package(package);
  if (!reader) return std::unexpected(reader.error());
  auto writer = open_disk_writer();
  if (!writer) return std::unexpected(writer.error());

  // libarchive would silently keep the first of two entries with one path; refuse instead.
  std::set<std::string> extracted_paths;
  while (true) {
    const auto next = next_header(reader->get());
    if (!next) return std::unexpected(next.error());
    archive_entry* entry = *next;
    if (entry == nullptr) break;
    // Enabling the gzip filter does not demand it, as libarchive also opens uncompressed data. The
    // filter in use is asked for here, once a header has been read.
    if (archive_filter_code(reader->get(), 0) != ARCHIVE_FILTER_GZIP) {
      return fail("the update package is not gzip-compressed");
    }
    const char* path = archive_entry_pathname(entry);
    auto stripped = stripped_entry_path(path != nullptr ? path : "");
    if (!stripped) return std::unexpected(stripped.error());
    if (stripped->empty()) continue;  // the package's top directory itself
    // Paths are compared after stripping, so "one/x" and "two/x" count as the same file.
    if (!extracted_paths.insert(*stripped).second) {
      return fail("the update package holds " + *stripped + " twice");
    }
    auto extracted = extract_entry(reader->get(), writer->get(), entry, *stripped, destination);
    if (!extracted) return extracted;
  }
  // libarchive puts off directory times and modes until the close, since writing files inside
  // would disturb them. Closing explicitly lets a failure there be reported, which merely freeing
  // the handle would not.
  if (archive_write_close(writer->get()) < ARCHIVE_WARN) {
    return fail(archive_error(writer->get(), "the update could not be completed"));
  }
  // A package with nothing but its top directory also ends here.
  if (extracted_paths.empty()) return fail("the update package holds no files");
  return {};
}

Result<> check_package_program(std::span<const std::uint8_t> package, std::string_view program) {
  auto reader = open_package(package);
  if (!reader) return std::unexpected(reader.error());
  while (true) {
    const auto next = next_header(reader->get());
    if (!next) return std::unexpected(next.error());
    archive_entry* entry = *next;
    if (entry == nullptr) break;
    const char* path = archive_entry_pathname(entry);
    auto stripped = stripped_entry_path(path != nullptr ? path : "");
    if (!stripped) return std::unexpected(stripped.error());
    // The comparison is exact, so `program` must be relative to the package's top directory and
    // written as stripping leaves it. 0100 is the owner's execute bit: mode 0755 passes and 0644
    // does not. The first match ends the walk, and later entries are not looked at.
    if (*stripped == program && archive_entry_hardlink(entry) == nullptr &&
        archive_entry_filetype(entry) == AE_IFREG && (archive_entry_perm(entry) & 0100) != 0) {
      return {};
    }
  }
  return fail("the update package holds no program at " + std::string(program));
}

}  // namespace velarto::updater
