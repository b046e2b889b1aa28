#pragma once

// The two readers behind ParseSession and ParseCall. The quick one reads a
// valid session without building a document and without a message for
// anything else; the checked one builds a document while it reads and names
// what is wrong. A session is read quickly first and, only when that fails,
// again with the checked reader, which either throws the message or, for a
// text the quick reader does not take on (none is known), gives the same
// session. Both give a payload object or list as its own text, minified.

#include <cstddef>
#include <string>
#include <string_view>

#include "Session.h"

namespace VornelinkHost::SessionReaders {

// Bytes that must be readable after the end of a text given to the quick
// reader (simdjson reads whole blocks).
constexpr std::size_t kPadding = 64;

// Reads a session, or one call, from text followed by at least kPadding
// readable bytes; returns false, leaving out in an unspecified state, when
// the text is not one that the checked reader accepts. Throws only
// std::bad_alloc.
bool ReadSessionQuickly(std::string_view text, Session& out);
bool ReadCallQuickly(std::string_view text, Call& out);

// As ParseSession and ParseCall, with the checked reader alone. Throws
// SessionError.
Session ReadSessionChecked(std::string_view text, std::string_view sourceName);
Call ReadCallChecked(std::string_view text, std::string_view sourceName);

// The JSON text json (valid) without the white space between its tokens;
// every token stays as written.
std::string Minified(std::string_view json);

}  // namespace VornelinkHost::SessionReaders
