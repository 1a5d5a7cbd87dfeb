// The error every fallible updater operation returns: the base error of the whole program, a text
// fit to show or print as it is.
#pragma once

#include "base/result.h"

namespace velarto::updater {

using velarto::Error;
using velarto::fail;
using velarto::Result;

}  // namespace velarto::updater
