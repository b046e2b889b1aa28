/*
 * Finds the folders of static files and answers request paths from them. FindStaticRoots picks the
 * web and schema folders, and LookUpStaticFile maps a path to one of them. The path is first
 * checked as text, segment by segment, and then on disk, where links are resolved and the result
 * must still lie within its root. "/" is special: it redirects to the web folder's index.html if
 * there is one, and otherwise gets a page generated for that request.
 */
#include "StaticFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <tuple>
#include <vector>

namespace VornelinkHost {

namespace {

// Set by the build: the source tree, the folder the build puts the program
// in, and the data folder of an installation seen from its program folder.
#ifndef VORNELINK_SOURCE_DIR
#define VORNELINK_SOURCE_DIR ""
#endif
#ifndef VORNELINK_HOST_BUILD_DIR
#define VORNELINK_HOST_BUILD_DIR ""
#endif
#ifndef VORNELINK_HOST_DATADIR_FROM_BINDIR
#define VORNELINK_HOST_DATADIR_FROM_BINDIR "../share/vornelink"
#endif

namespace fs = std::filesystem;

struct ContentType {
  std::string_view suffix;
  std::string_view type;
};

// Longest suffixes first: ".d.ts" before ".ts".
constexpr ContentType kContentTypes[] = {
    {".d.ts", "application/typescript; charset=utf-8"},
    {".ts", "application/typescript; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".css", "text/css; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
};

// The first matching entry wins, so the table's order counts. The name must be longer than the
// suffix, and the comparison is case-sensitive: "A.PNG" is sent as application/octet-stream.
std::string_view ContentTypeOf(std::string_view name) {
  for (const ContentType& entry : kContentTypes)
    if (name.size() > entry.suffix.size() && name.substr(name.size() - entry.suffix.size()) == entry.suffix)
      return entry.type;
  return "application/octet-stream";
}

// The segments of a relative path, or nothing when one of them is refused.
std::optional<std::vector<std::string_view>> Segments(std::string_view path) {
  std::vector<std::string_view> segments;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    // An empty segment also comes from a doubled or trailing slash, so "lib/" is refused, while
    // "lib/a.js" gives "lib" and "a.js".
    if (segment.empty() || segment[0] == '.') return std::nullopt;  // "", ".", "..", hidden
    // Percent escapes are not decoded here but refused, so "%2e%2e" cannot stand for "..". The
    // length 3 is given because the set contains a NUL, at which a plain literal would end.
    if (segment.find_first_of(std::string_view("\\%\0", 3)) != std::string_view::npos) return std::nullopt;
    segments.push_back(segment);
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

// Compares whole path components, where a text prefix would place "/srv/web2/a" inside "/srv/web".
// Both paths must already be canonical. The root itself does not count as inside.
bool Inside(const fs::path& file, const fs::path& root) {
  const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return rootEnd == root.end() && fileAt != file.end();
}

bool ReadRegularFile(const fs::path& root, const std::vector<std::string_view>& segments, StaticFile& file) {
  fs::path candidate = root;
  for (const std::string_view segment : segments) candidate /= fs::path(std::string(segment));
  std::error_code error;
  // The root is resolved as well, because a root reached through a link would not match the
  // resolved path of its own files.
  const fs::path realRoot = fs::canonical(root, error);
  if (error) return false;
  const fs::path real = fs::canonical(candidate, error);
  // Checked on the resolved path, so a link within the root that leads out of it is refused
  // although its segments look harmless.
  if (error || !Inside(real, realRoot) || !fs::is_regular_file(real, error)) return false;
  std::ifstream in(real, std::ios::binary);
  if (!in) return false;
  file.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  // Taken from the name requested, not from the target of a link. The body may already be filled
  // when a read fails, so file is meaningful only after true.
  file.contentType = ContentTypeOf(segments.back());
  return true;
}

// Single quotes are left as they are, so an attribute holding this text must be in double quotes,
// as in IndexPage.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The visible regular files at the top of a root, by name.
std::vector<std::string> TopFiles(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that is missing or cannot be read sets error and gives an empty list instead of
  // throwing; IndexPage then says that none are installed.
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.' && it->is_regular_file(error)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Shown at "/" until the inspector page exists.
std::string IndexPage(const StaticRoots& roots) {
  std::ostringstream page;
  page << "<!doctype html>\n<html lang=\"en\">\n<meta charset=\"utf-8\">\n<title>vornelink-host serve</title>\n"
          "<h1>vornelink-host serve</h1>\n"
          "<p>The vornelink plug-in in a stand-in host. Every request under <code>/api/</code> needs the header "
          "<code>Authorization: Bearer TOKEN</code>, TOKEN being the one the server printed when it started.</p>\n"
          "<ul>\n"
          "<li><code>POST /api/calls</code>: one call object; answers the line that <code>run</code> would print "
          "for it</li>\n"
          "<li><code>POST /api/run</code>: a whole session; answers what <code>run</code> prints for it</li>\n"
          "<li><code>GET /api/trace</code>: every line of <code>/api/calls</code> as Server-Sent Events "
          "(<code>?since=K</code> from call K, <code>?token=TOKEN</code> in place of the header)</li>\n"
          "</ul>\n";
  for (const auto& [title, prefix, root] :
       {std::tuple{"The JavaScript client library", "/web/", roots.web},
        std::tuple{"The JSON schemas", "/schema/", roots.schema}}) {
    const std::vector<std::string> names = TopFiles(root);
    page << "<h2>" << title << "</h2>\n";
    if (names.empty()) {
      page << "<p>None installed.</p>\n";
      continue;
    }
    page << "<ul>\n";
    for (const std::string& name : names)
      page << "<li><a href=\"" << prefix << EscapeHtml(name) << "\">" << prefix << EscapeHtml(name) << "</a></li>\n";
    page << "</ul>\n";
  }
  page << "</html>\n";
  return page.str();
}

}  // namespace

StaticRoots FindStaticRoots() {
  // This overload throws filesystem_error if the link cannot be read. The link names the running
  // program itself, whatever the working directory or the way it was started.
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
  std::error_code error;
  const std::string buildFolder = VORNELINK_HOST_BUILD_DIR;
  // Compares the folders themselves, not their spelling. If either cannot be examined the answer
  // is false, and the installed layout is used.
  if (!buildFolder.empty() && fs::equivalent(folder, buildFolder, error))
    return StaticRoots{fs::path(VORNELINK_SOURCE_DIR) / "web", fs::path(VORNELINK_SOURCE_DIR) / "schema"};
  // With the default, a program in /usr/bin gives /usr/bin/../share/vornelink, which becomes
  // /usr/share/vornelink. Nothing checks here that the folder exists.
  const fs::path data = (folder / VORNELINK_HOST_DATADIR_FROM_BINDIR).lexically_normal();
  return StaticRoots{data / "web", data / "schema"};
}

// The prefixes must stay the same as those in LookUpStaticFile. "/web" without its final slash is
// not a static path.
bool IsStaticPath(std::string_view path) noexcept {
  return path == "/" || path.rfind("/web/", 0) == 0 || path.rfind("/schema/", 0) == 0;
}

StaticLookup LookUpStaticFile(const StaticRoots& roots, std::string_view path, StaticFile& file) {
  if (path == "/") {
    std::error_code error;
    if (fs::is_regular_file(roots.web / "index.html", error)) {
      // A redirect rather than the page itself, so that relative links in it resolve under /web/.
      file.location = "/web/index.html";
      return StaticLookup::Moved;
    }
    file.body = IndexPage(roots);
    file.contentType = ContentTypeOf("index.html");
    return StaticLookup::Found;
  }
  const bool web = path.rfind("/web/", 0) == 0;
  if (!web && path.rfind("/schema/", 0) != 0) return StaticLookup::NotFound;
  // 5 and 8 are the lengths of "/web/" and "/schema/": "/schema/a/b.json" leaves "a/b.json".
  const std::string_view relative = path.substr(web ? 5 : 8);
  if (relative.empty()) return StaticLookup::NotFound;  // no folder listings
  const std::optional<std::vector<std::string_view>> segments = Segments(relative);
  // Refused means the path's form is not accepted, decided before the disk is touched; NotFound
  // also covers a file that leads outside its root or cannot be read.
  if (!segments) return StaticLookup::Refused;
  return ReadRegularFile(web ? roots.web : roots.schema, *segments, file) ? StaticLookup::Found
                                                                          : StaticLookup::NotFound;
}

}  // namespace VornelinkHost
