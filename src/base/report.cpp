#include "base/report.h"

#include <cstdio>
#include <string>

namespace velarto {

namespace {

// One write per line, so that lines from different threads never interleave.
void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void report(std::string_view description, std::string_view error) {
  std::string line = "[velarto] ";
  line += description;
  line += ": ";
  line += error;
  line += '\n';
  write_line(line);
}

void report(std::string_view message) {
  std::string line = "[velarto] ";
  line += message;
  line += '\n';
  write_line(line);
}

}  // namespace velarto
