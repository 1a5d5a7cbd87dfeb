// The error every fallible updater operation returns: the shell's own, a text fit to show or print
// as it is.
#pragma once

#include "platform/result.h"

namespace velarto::updater {

using platform::Error;
using platform::fail;
using platform::Result;

}  // namespace velarto::updater
