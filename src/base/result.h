// The error every fallible operation of the shell returns: a text fit to show or print as it is.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace velarto {

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace velarto
