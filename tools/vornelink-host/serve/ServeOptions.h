#pragma once

// The options of vornelink-host serve, and the settings they give the host.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Session.h"

namespace VornelinkHost {

struct ServeOptions {
  std::uint16_t port = 8765;  // 0: one the system picks
  int checkingLevel = 0;
  std::optional<std::string> resolvePath;  // a JSON object, UID -> identifier text
  std::vector<std::string> allowOrigins;   // lower case, as browsers send them
  std::uint64_t maxBody = 256ull << 20;
  std::optional<std::string> recordPath;
  // A connection that sends nothing for this long, or takes longer to send
  // a request or to take an answer, is closed.
  std::chrono::milliseconds idleTimeout{30000};
  std::size_t maxConnections = 64;
  // Bytes of recent events kept for the event stream (at least the largest
  // event); a client further behind is dropped.
  std::size_t traceBacklog = 64u << 20;
};

// A value that serve's option cannot take; the message says what it takes.
class ServeOptionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Sets the option called name (its long name, without the dashes) from
// value. Throws ServeOptionError; std::invalid_argument when name is not one
// of serve's options.
void SetServeOption(ServeOptions& options, std::string_view name, std::string_view value);

// The server's fixed configuration as a session without calls: the checking
// level and the resolution table read from options.resolvePath.
// Throws SessionError when that file cannot be read or has another shape.
Session ReadServeSettings(const ServeOptions& options);

}  // namespace VornelinkHost
