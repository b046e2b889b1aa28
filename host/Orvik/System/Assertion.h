#pragma once

#include "Orvik/Platform.h"

extern "C" {

// Non-zero makes checks report their failures. Read at every check.
ORVIK_HOST_API extern int MACH__checking_level;

// Reports a failed check at file:line with a printf-style message, then
// returns; the caller carries on.
ORVIK_HOST_API void ERROR_assertion_failed(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
}
