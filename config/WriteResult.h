#pragma once

#include "config/Result.h"

// A write: ok, or the reason for the user (what failed, naming the key when a value is refused).
using WriteResult = Result<>;
