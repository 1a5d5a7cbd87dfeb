/*
 * Turns a login program into the text of a launch agent or an autostart entry, stores it in the
 * user's folder and, for autostart, reads it back to see whether it is still in force. Both
 * facilities register the same way: the name is checked and made a path, the whole text is built,
 * and only then is a folder made or a file replaced. Writing Exec quotes each argument first and
 * escapes the joined line second, so reading undoes the escapes first and the quotes second. The
 * facilities hold only their base folder; registration is looked up on disk at each call.
 */
#include "platform/os/login_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/files.h"

namespace velarto::os {

namespace {

// The offending text is left out: it may hold terminal control sequences.
constexpr const char* UNFIT_FOR_LAUNCH_AGENT =
    "control characters or invalid UTF-8 cannot go into a launch agent";
constexpr const char* UNFIT_FOR_AUTOSTART =
    "control characters or invalid UTF-8 cannot go into an autostart entry";

// Calls `allowed` on each code point; false on malformed UTF-8 (bad sequences, overlong forms,
// surrogates, beyond U+10FFFF) or on a code point `allowed` refuses.
bool all_code_points(std::string_view text, bool (*allowed)(char32_t)) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t point = lead;
    char32_t smallest = 0;
    // The lead byte gives the sequence length, the first payload bits and the smallest code point
    // that needs this length. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9, above
    // the minimum of 0x80.
    if (lead >= 0xF0 && lead < 0xF8) {
      length = 4, point = lead & 0x07, smallest = 0x10000;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3, point = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      length = 2, point = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0x80) {
      // A continuation byte with no lead before it, or a byte from 0xF8 up, which starts no
      // sequence.
      return false;
    }
    // `i` is below the size here, so the subtraction cannot wrap. A sequence cut off by the end of
    // the text is refused before its missing bytes are read.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // C0 AF decodes to 0x2F, below 0x80, so this overlong "/" is refused. `allowed` comes last and
    // is asked about valid code points only.
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) ||
        !allowed(point)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The file name comes from the shell itself, but it still must not reach outside the folder.
platform::Result<> check_file_name(std::string_view name) {
  // A NUL would end the path early at the system call and drop the suffix that file_of appends.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return platform::fail("not a login item name: " + std::string(name));
  }
  return {};
}

// The executable, then its arguments.
std::vector<std::string_view> command_line(const platform::LoginProgram& program) {
  // The words are views into `program`, which must outlive them. The executable goes in even when
  // empty, so there is always a first word.
  std::vector<std::string_view> words{program.executable};
  words.insert(words.end(), program.arguments.begin(), program.arguments.end());
  return words;
}

// -- Property list ---------------------------------------------------------------------------

// XML 1.0 characters; the others cannot appear even as character references.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

// The whole text is checked before it is escaped. The loop can then go byte by byte: the
// characters it replaces are ASCII, and no byte of a longer UTF-8 sequence is below 0x80.
platform::Result<std::string> xml_text(std::string_view text) {
  if (!all_code_points(text, is_xml_char)) {
    return platform::fail(UNFIT_FOR_LAUNCH_AGENT);
  }
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;  // "]]>" is not allowed in text
      case '\r':
        out += "&#13;";
        break;  // a parser would turn a raw one into a line feed
      default:
        out += c;
    }
  }
  return out;
}

// -- Desktop entry ---------------------------------------------------------------------------

// A string value holds no control characters; tab, line feed and carriage return have escapes.
bool is_desktop_char(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c != 0x7F);
}

bool is_exec_reserved(char c) {
  return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// `/opt/my app/50%` becomes `"/opt/my app/50%%"`, and an empty argument becomes `""`, without
// which it would vanish from the command line. The four characters that take a backslash are all
// reserved themselves, so their presence also brings the quotes the backslash needs.
std::string quote_exec_argument(std::string_view argument) {
  std::string quoted;
  const bool needs_quotes =
      argument.empty() || std::ranges::any_of(argument, [](char c) { return is_exec_reserved(c); });
  if (needs_quotes) quoted += '"';
  for (const char c : argument) {
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';  // a lone "%" would start a field code
  }
  if (needs_quotes) quoted += '"';
  return quoted;
}

// The escapes of string values, applied over the quoting: every backslash doubles and no raw line
// break can end the value early.
std::string escape_string_value(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      // This also doubles the backslashes that quoting added: "$" leaves quote_exec_argument as
      // `\$` and reaches the file as `\\$`.
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Undoes escape_string_value and also reads `\s` as a space, which the writer does not use. An
// unknown escape or a backslash at the very end makes the whole value malformed.
std::optional<std::string> unescape_string_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Blank text has no first character to keep; going on with npos would make substr throw.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The keys of the [Desktop Entry] group, first occurrence of each; nothing without the group.
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> desktop_entry_keys(
    std::string_view text) {
  // Keys and values are views into `text` and valid only while it lives. The vector is created at
  // the group header, so an empty group still differs from a missing one.
  std::optional<std::vector<std::pair<std::string_view, std::string_view>>> keys;
  bool in_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other header turns reading off, so an Exec in a later group is not taken for the
      // entry's own. `keys` is set whenever `in_group` is true, which the dereference below relies
      // on.
      in_group = line == "[Desktop Entry]";
      if (in_group && !keys) keys.emplace();
      continue;
    }
    const auto equals = line.find('=');
    if (!in_group || equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    if (std::ranges::none_of(*keys, [&](const auto& pair) { return pair.first == key; })) {
      keys->emplace_back(key, value);
    }
  }
  return keys;
}

// Reads at most `limit` bytes of the regular file at `path`; nothing when it is absent, not a
// regular file or larger than that.
platform::Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path,
                                                             std::size_t limit) {
  // O_NONBLOCK: a pipe planted at the name must not hang the shell.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A dangling link or a loop of links counts as absent too. Other failures, such as a denied
    // permission, stay errors.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    return std::unexpected(files::error_at(path, errno));
  }
  struct stat info {};
  std::optional<std::string> content;
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= limit) {
    // One byte more than the limit: for 65536 the buffer holds 65537, and filling it shows that
    // the file grew after fstat. Reading stops there, so memory stays bounded.
    content.emplace(limit + 1, '\0');
    std::size_t size = 0;
    while (size < content->size()) {
      const ssize_t got = ::read(fd, content->data() + size, content->size() - size);
      // An interrupted read is tried again. A short read only moves `size` on, and zero bytes mean
      // the end of the file.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = errno;
      if (got <= 0) break;
      size += static_cast<std::size_t>(got);
    }
    content->resize(size);
    if (size > limit) content.reset();  // it grew meanwhile
  }
  ::close(fd);
  if (error != 0) return std::unexpected(files::error_at(path, error));
  return content;
}

}  // namespace

// -- LaunchAgentFacility -----------------------------------------------------------------------

platform::Result<std::string> launch_agent_property_list(const platform::LoginProgram& program) {
  const auto label = xml_text(program.name);
  if (!label) return std::unexpected(label.error());
  std::string arguments;
  for (const std::string_view argument : command_line(program)) {
    const auto text = xml_text(argument);
    if (!text) return std::unexpected(text.error());
    arguments += "\t\t<string>" + *text + "</string>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n"
         "\t<key>Label</key>\n"
         "\t<string>" +
         *label +
         "</string>\n"
         "\t<key>AssociatedBundleIdentifiers</key>\n"
         "\t<array/>\n"
         "\t<key>ProgramArguments</key>\n"
         "\t<array>\n" +
         arguments +
         "\t</array>\n"
         "\t<key>RunAtLoad</key>\n"
         "\t<true/>\n"
         "</dict>\n"
         "</plist>\n";
}

platform::Result<std::filesystem::path> LaunchAgentFacility::file_of(
    const platform::LoginProgram& program) const {
  if (auto valid = check_file_name(program.name); !valid) return std::unexpected(valid.error());
  return home_ / "Library" / "LaunchAgents" / (program.name + ".plist");
}

platform::Result<bool> LaunchAgentFacility::is_registered(const platform::LoginProgram& program) {
  const auto file = file_of(program);
  if (!file) return std::unexpected(file.error());
  return files::entry_exists(*file);
}

platform::Result<> LaunchAgentFacility::register_program(const platform::LoginProgram& program) {
  const auto file = file_of(program);
  if (!file) return std::unexpected(file.error());
  // Built before the folder is made, so a program that XML cannot carry leaves the disk as it was.
  const auto text = launch_agent_property_list(program);
  if (!text) return std::unexpected(text.error());
  if (auto made = files::create_directory(file->parent_path(), files::PRIVATE_DIRECTORY_MODE);
      !made) {
    return made;
  }
  return files::replace_file(*file, *text, files::FILE_MODE);
}

platform::Result<> LaunchAgentFacility::unregister_program(const platform::LoginProgram& program) {
  const auto file = file_of(program);
  if (!file) return std::unexpected(file.error());
  return files::remove_file(*file);
}

// -- AutostartFacility -------------------------------------------------------------------------

std::filesystem::path autostart_config_home(const std::filesystem::path& home,
                                            std::string_view xdg_config_home) {
  if (xdg_config_home.starts_with('/')) return std::filesystem::path(xdg_config_home);
  return home / ".config";
}

platform::Result<std::string> autostart_exec_value(const platform::LoginProgram& program) {
  std::string command;
  for (const std::string_view argument : command_line(program)) {
    // Refused before quoting, since escape_string_value has escapes for only three control
    // characters and would let another through raw.
    if (!all_code_points(argument, is_desktop_char)) {
      return platform::fail(UNFIT_FOR_AUTOSTART);
    }
    // Even an empty first word leaves `command` non-empty, as it is written `""`, so the separator
    // is not lost.
    if (!command.empty()) command += ' ';
    command += quote_exec_argument(argument);
  }
  return escape_string_value(command);
}

// Takes the layers off in reverse order. `/bin/a "x\\$y" 5%%` unescapes to `/bin/a "x\$y" 5%%`,
// splits into `/bin/a`, `x$y` and `5%%`, and the last then becomes `5%`.
std::optional<std::vector<std::string>> parse_autostart_exec_value(std::string_view value) {
  const auto command = unescape_string_value(value);
  if (!command) return std::nullopt;
  std::vector<std::string> arguments;
  std::string current;
  // Kept apart from `current`, which is also empty inside `""`: this flag is what lets an empty
  // argument be stored.
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < command->size(); ++i) {
    const char c = (*command)[i];
    if (quoted) {
      if (c == '"') {
        // Ends the quoting but not the argument: `"a b"c` is the single argument `a bc`.
        quoted = false;
      } else if (c == '\\' && i + 1 < command->size() &&
                 std::string_view("\"`$\\").find((*command)[i + 1]) != std::string_view::npos) {
        // Steps over the escaped character, so an escaped quote does not end the quoting. A
        // backslash before any other character stays as text.
        current += (*command)[++i];
      } else {
        current += c;
      }
    } else if (c == ' ') {
      if (in_argument) arguments.push_back(std::exchange(current, {}));
      in_argument = false;
    } else {
      in_argument = true;
      if (c == '"') {
        quoted = true;
      } else {
        current += c;
      }
    }
  }
  if (quoted) return std::nullopt;
  if (in_argument) arguments.push_back(std::move(current));
  // Resuming one past the kept "%" stops it from pairing again: "%%%%" becomes "%%", not "%". A
  // single "%" with its letter is left as it stands.
  for (std::string& argument : arguments) {
    for (std::size_t at = argument.find("%%"); at != std::string::npos;
         at = argument.find("%%", at + 1)) {
      argument.erase(at, 1);
    }
  }
  return arguments;
}

platform::Result<std::string> autostart_entry(const platform::LoginProgram& program) {
  const auto exec = autostart_exec_value(program);
  if (!exec) return std::unexpected(exec.error());
  // The name is no command line, so it is escaped but not quoted. A line feed in it is written as
  // `\n` and cannot begin a new key.
  if (!all_code_points(program.name, is_desktop_char)) {
    return platform::fail(UNFIT_FOR_AUTOSTART);
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         escape_string_value(program.name) +
         "\n"
         "Exec=" +
         *exec +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> autostart_entry_program(std::string_view entry_text) {
  const auto keys = desktop_entry_keys(entry_text);
  if (!keys) return std::nullopt;
  const auto value = [&](std::string_view key) -> std::optional<std::string_view> {
    for (const auto& [name, text] : *keys) {
      if (name == key) return text;
    }
    return std::nullopt;
  };
  // Booleans as the desktops read them.
  if (const auto hidden = value("Hidden"); hidden == "true" || hidden == "1") return std::nullopt;
  // A missing key gives an empty optional, which equals neither text, so an entry without it
  // counts as switched on.
  if (const auto enabled = value("X-GNOME-Autostart-enabled");
      enabled == "false" || enabled == "0") {
    return std::nullopt;
  }
  const auto exec = value("Exec");
  if (!exec) return std::nullopt;
  auto arguments = parse_autostart_exec_value(*exec);
  if (!arguments || arguments->empty()) return std::nullopt;
  return std::move(arguments->front());
}

platform::Result<std::filesystem::path> AutostartFacility::file_of(
    const platform::LoginProgram& program) const {
  if (auto valid = check_file_name(program.name); !valid) return std::unexpected(valid.error());
  return config_home_ / "autostart" / (program.name + ".desktop");
}

platform::Result<bool> AutostartFacility::is_registered(const platform::LoginProgram& program) {
  const auto file = file_of(program);
  if (!file) return std::unexpected(file.error());
  // Far larger than any entry this shell writes, small enough to read at once.
  constexpr std::size_t MAX_ENTRY_SIZE = 64 * 1024;
  const auto text = read_small_file(*file, MAX_ENTRY_SIZE);
  // Three outcomes: a failed read is passed on as an error, no usable file means unregistered, and
  // only real text is parsed.
  if (!text) return std::unexpected(text.error());
  if (!*text) return false;
  const auto started = autostart_entry_program(**text);
  if (!started) return false;
  // Equal paths settle it without touching the disk, even when the executable is gone. The
  // arguments play no part.
  if (*started == program.executable) return true;
  std::error_code ignored;
  // Follows links on both sides. On an error, such as a path that no longer exists, it returns
  // false and the entry reads as unregistered.
  return std::filesystem::equivalent(*started, program.executable, ignored);
}

platform::Result<> AutostartFacility::register_program(const platform::LoginProgram& program) {
  const auto file = file_of(program);
  if (!file) return std::unexpected(file.error());
  const auto text = autostart_entry(program);
  if (!text) return std::unexpected(text.error());
  // The config home itself may be missing, so the whole chain is made, unlike for the launch
  // agent.
  if (auto made = files::create_directories(file->parent_path(), files::PRIVATE_DIRECTORY_MODE);
      !made) {
    return made;
  }
  return files::replace_file(*file, *text, files::FILE_MODE);
}

platform::Result<> AutostartFacility::unregister_program(const platform::LoginProgram& program) {
  const auto file = file_of(program);
  if (!file) return std::unexpected(file.error());
  return files::remove_file(*file);
}

}  // namespace velarto::os
