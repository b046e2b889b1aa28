#pragma once

// A call written back as a session file's calls[i], for serve's record and
// run's echoed lines.

#include "JsonWriter.h"
#include "Session.h"

namespace VornelinkHost {

// Writes call as a session's calls[i], each payload as the text the plug-in
// is given, so that `run` hands it over exactly as it stands.
void WriteCall(JsonWriter& out, const Call& call);

}  // namespace VornelinkHost
