#pragma once

// The files the server hands out without a token: the page at "/", the
// client library under "/web/" and the schemas under "/schema/". They come
// from the source tree when the program runs where the build put it, else
// from the installation's data folder.
//
// Only regular files inside a root are served: a path with an empty, ".",
// ".." or hidden segment, a backslash, a percent sign or a zero byte is
// refused before the file system is asked, and a file reached through a
// link that leaves its root is not found.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace VornelinkHost {

struct StaticRoots {
  std::filesystem::path web;
  std::filesystem::path schema;
};

// Where the files are for this executable. Throws std::filesystem's errors
// only when the executable's own path cannot be read.
StaticRoots FindStaticRoots();

struct StaticFile {
  std::string body;
  std::string contentType;
  std::string location;  // where Moved points
};

enum class StaticLookup { Found, Moved, NotFound, Refused };

// Looks path (the request target without its query) up. Found fills the
// file's body and type. "/" is the page web/index.html when there is one,
// Moved to its own address so that the page's relative addresses hold (a
// browser keeps the #token fragment across the move); else a page that says
// what the server offers.
StaticLookup LookUpStaticFile(const StaticRoots& roots, std::string_view path, StaticFile& file);

// Whether path names a static file at all ("/", "/web/...", "/schema/...").
bool IsStaticPath(std::string_view path) noexcept;

}  // namespace VornelinkHost
