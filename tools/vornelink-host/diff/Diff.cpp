#include "Diff.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>

#include <nlohmann/json.hpp>

#include "MemberPath.h"

namespace VornelinkHost {

namespace {

using Json = nlohmann::ordered_json;

// Values are shown cut to this many bytes.
constexpr std::size_t kShown = 200;

std::string Show(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() <= kShown) return text;
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  const std::size_t size = text.size();
  text.resize(cut);
  return text + "\u2026 (" + std::to_string(size) + " bytes)";
}

// Said with every line that is not a trace's: the usual mistake is a
// session, or run's output with --pretty.
constexpr const char* kWhatATraceIs =
    "a trace is what vornelink-host run prints, JSON Lines with one compact object per call "
    "(not a session file, nor the output of run --pretty)";

std::string Plural(std::size_t count, const char* noun) {
  return std::to_string(count) + ' ' + noun + (count == 1 ? "" : "s");
}

// Drops what path names from value: a member is removed, an element made
// null, so that the places of the others hold. True when path named
// anything in value.
bool Leave(Json& value, const MemberPath& path, std::size_t step) {
  const PathStep& at = path[step];
  const bool last = step + 1 == path.size();
  if (const auto* key = std::get_if<std::string>(&at)) {
    if (!value.is_object()) return false;
    const auto found = value.find(*key);
    if (found == value.end()) return false;
    if (!last) return Leave(*found, path, step + 1);
    value.erase(found);
    return true;
  }
  if (const auto* index = std::get_if<std::size_t>(&at)) {
    if (!value.is_array() || *index >= value.size()) return false;
    if (!last) return Leave(value[*index], path, step + 1);
    value[*index] = nullptr;
    return true;
  }
  if (!value.is_object() && !value.is_array()) return false;
  if (last) {
    const bool named = !value.empty();
    if (value.is_object())
      value = Json::object();
    else
      for (Json& element : value) element = nullptr;
    return named;
  }
  bool named = false;
  for (Json& element : value) named = Leave(element, path, step + 1) || named;
  return named;
}

// A line nests no deeper than the session it came from: a session is read
// to 1000 levels, its payloads below its own five, and a line holds a
// payload below its own four (its input, the list, the reference).
constexpr std::size_t kMaxDepth = 1000;

// Whether the JSON text nests deeper than limit levels, strings told apart.
bool NestedDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// One trace file, a line at a time.
class TraceReader {
 public:
  explicit TraceReader(const std::string& path) : name_(path == "-" ? "standard input" : path) {
    if (path == "-") {
      in_ = &std::cin;
      return;
    }
    file_ = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*file_) throw DiffError("cannot read " + path + ": " + std::strerror(errno));
    in_ = file_.get();
  }

  // The next line that is not blank, or nothing at the end. A line or a
  // document that does not fit in memory is an error of the trace.
  std::optional<Json> Next() {
    try {
      while (ReadLine()) {
        ++line_;
        if (text_.find_first_not_of(" \t\r") == std::string::npos) continue;
        // Comparing and writing out recurse level by level.
        if (NestedDeeperThan(text_, kMaxDepth))
          throw DiffError(Where() + ": nested deeper than " + std::to_string(kMaxDepth) +
                          " levels, which a trace line never is");
        Json value;
        try {
          value = Json::parse(text_);
        } catch (const Json::parse_error& error) {
          throw DiffError(Where() + ": not a JSON document (at byte " + std::to_string(error.byte) + " of the line); " +
                          kWhatATraceIs);
        } catch (const Json::out_of_range&) {
          // The one other refusal of the reader: a number beyond a double's range.
          throw DiffError(Where() + ": holds a number beyond the range of a double, which a trace line never does");
        }
        if (!value.is_object()) throw DiffError(Where() + ": expected a trace line, a JSON object; " + kWhatATraceIs);
        // Every line of run names its operation; a session on one line has
        // its calls instead.
        if (value.contains("calls") && !value.contains("op"))
          throw DiffError(Where() + ": a session, not a trace; vornelink-host run SESSION > TRACE.jsonl makes its trace");
        return value;
      }
    } catch (const std::bad_alloc&) {
      text_ = std::string();
      throw DiffError(name_ + ", line " + std::to_string(line_ + 1) + ": not enough memory to read the line");
    }
    if (in_->bad()) throw DiffError("cannot read " + name_ + ": " + std::strerror(errno));
    return std::nullopt;
  }

  // The line Next read last.
  std::string& Text() noexcept { return text_; }
  const std::string& Name() const noexcept { return name_; }

 private:
  std::string Where() const { return name_ + ", line " + std::to_string(line_); }

  // Reads the next line, without its newline, into text_; false at the end.
  // A line ends at its first zero byte too, which no JSON text holds: what
  // comes before it says why the line is refused, and a stream of zero
  // bytes (/dev/zero) is not read on.
  bool ReadLine() {
    text_.clear();
    bool any = false;
    for (;;) {
      if (next_ == filled_) {
        in_->read(block_.get(), kBlock);
        filled_ = static_cast<std::size_t>(in_->gcount());
        next_ = 0;
        if (filled_ == 0) return any;
      }
      any = true;
      const char* const start = block_.get() + next_;
      const std::size_t left = filled_ - next_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', left));
      const auto* zero = static_cast<const char*>(std::memchr(start, '\0', newline ? newline - start : left));
      if (zero != nullptr) {
        text_.append(start, static_cast<std::size_t>(zero - start) + 1);
        filled_ = next_ = 0;
        return true;
      }
      if (newline != nullptr) {
        text_.append(start, static_cast<std::size_t>(newline - start));
        next_ += static_cast<std::size_t>(newline - start) + 1;
        return true;
      }
      text_.append(start, left);
      next_ = filled_;
    }
  }

  std::string name_;
  std::string text_;
  std::unique_ptr<std::ifstream> file_;
  std::istream* in_;
  std::size_t line_ = 0;
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  std::unique_ptr<char[]> block_ = std::make_unique<char[]>(kBlock);
  std::size_t next_ = 0;    // the first unread byte of block_
  std::size_t filled_ = 0;  // the bytes block_ holds
};

// Whether two lists that differ hold the same elements in another order:
// both sorted, element against element. Values are compared, not written
// out: a list's elements are compared again at every level below it, and
// writing each subtree out at each level made a deep line cost the square
// of its depth, in time and in the serializer's stack.
bool SameElements(const Json& a, const Json& b) {
  if (a.size() != b.size() || a.size() < 2) return false;
  const auto sorted = [](const Json& list) {
    std::vector<const Json*> elements;
    elements.reserve(list.size());
    for (const Json& element : list) elements.push_back(&element);
    std::sort(elements.begin(), elements.end(), [](const Json* x, const Json* y) { return *x < *y; });
    return elements;
  };
  const std::vector<const Json*> left = sorted(a), right = sorted(b);
  return std::equal(left.begin(), left.end(), right.begin(), [](const Json* x, const Json* y) { return *x == *y; });
}

class Printer {
 public:
  explicit Printer(std::FILE* out) : out_(out) {}

  void Difference(std::size_t call, const MemberPath& path, const Json* a, const Json* b,
                  std::string_view remark = {}) {
    std::string text = "call " + std::to_string(call) + ", " + PathText(path) + ":";
    if (!remark.empty()) text += ' ' + std::string(remark);
    text += "\n  - " + (a != nullptr ? Show(*a) : "(none)");
    text += "\n  + " + (b != nullptr ? Show(*b) : "(none)") + '\n';
    Write(text);
  }

  void Write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size())
      throw DiffError(std::string("cannot write the output: ") + std::strerror(errno));
  }

  void Flush() {
    if (std::fflush(out_) != 0) throw DiffError(std::string("cannot write the output: ") + std::strerror(errno));
  }

 private:
  std::FILE* out_;
};

// Prints each difference between a and b below path; returns how many.
std::size_t Compare(const Json& a, const Json& b, MemberPath& path, std::size_t call, Printer& printer) {
  if (a == b) return 0;
  std::size_t found = 0;
  if (a.is_object() && b.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      path.emplace_back(it.key());
      const auto other = b.find(it.key());
      if (other == b.end()) {
        printer.Difference(call, path, &it.value(), nullptr);
        ++found;
      } else {
        found += Compare(it.value(), *other, path, call, printer);
      }
      path.pop_back();
    }
    for (auto it = b.begin(); it != b.end(); ++it) {
      if (a.contains(it.key())) continue;
      path.emplace_back(it.key());
      printer.Difference(call, path, nullptr, &it.value());
      ++found;
      path.pop_back();
    }
    return found;
  }
  if (a.is_array() && b.is_array() && a.size() == b.size()) {
    if (SameElements(a, b)) {
      printer.Difference(call, path, &a, &b, "the same elements in another order");
      return 1;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      path.emplace_back(i);
      found += Compare(a[i], b[i], path, call, printer);
      path.pop_back();
    }
    return found;
  }
  printer.Difference(call, path, &a, &b);
  return 1;
}

// The call's number as the line gives it, else its place.
std::size_t CallNumber(const Json* a, const Json* b, std::size_t place) {
  for (const Json* line : {a, b})
    if (line != nullptr && line->contains("call") && (*line)["call"].is_number_unsigned())
      return (*line)["call"].get<std::size_t>();
  return place;
}

}  // namespace

std::vector<std::string> ReadTraceLines(const std::string& path) {
  TraceReader reader(path);
  std::vector<std::string> lines;
  while (reader.Next()) {
    try {
      lines.push_back(std::move(reader.Text()));
    } catch (const std::bad_alloc&) {
      const std::size_t read = lines.size();
      lines = std::vector<std::string>();
      throw DiffError(reader.Name() + ": not enough memory to hold the trace (" + std::to_string(read) +
                      " lines read)");
    }
  }
  return lines;
}

DiffSummary DiffTraces(const std::string& a, const std::string& b, const std::vector<MemberPath>& ignore,
                       std::FILE* out) {
  if (a == "-" && b == "-") throw DiffError("only one of the traces can come from standard input");
  TraceReader left(a), right(b);
  Printer printer(out);
  DiffSummary summary;
  std::vector<bool> matched(ignore.size(), false);
  MemberPath path;
  for (std::size_t place = 0;; ++place) {
    std::optional<Json> lineA = left.Next();
    std::optional<Json> lineB = right.Next();
    if (!lineA && !lineB) break;
    const std::size_t call = CallNumber(lineA ? &*lineA : nullptr, lineB ? &*lineB : nullptr, place);
    if (!lineA || !lineB) {
      printer.Write("call " + std::to_string(call) + ": only in " + (lineA ? "A" : "B") + '\n');
      ++(lineA ? summary.onlyInA : summary.onlyInB);
      continue;
    }
    // How long a call took differs from run to run: never compared.
    lineA->erase("durationMs");
    lineB->erase("durationMs");
    for (std::size_t i = 0; i < ignore.size(); ++i) {
      const bool inA = Leave(*lineA, ignore[i], 0);
      const bool inB = Leave(*lineB, ignore[i], 0);
      if (inA || inB) matched[i] = true;
    }
    ++summary.calls;
    const std::size_t found = Compare(*lineA, *lineB, path, call, printer);
    summary.differences += found;
    if (found > 0) ++summary.differing;
  }
  for (std::size_t i = 0; i < ignore.size(); ++i)
    if (!matched[i]) summary.unmatched.push_back(ignore[i]);
  std::string line;
  if (summary.Agree()) {
    line = "the traces agree: " + Plural(summary.calls, "call") + '\n';
  } else {
    line = "the traces differ: ";
    if (summary.differing > 0)
      line += std::to_string(summary.differing) + " of " + Plural(summary.calls, "call") + " differ (" +
              Plural(summary.differences, "difference") + ")";
    else
      line += Plural(summary.calls, "call") + (summary.calls == 1 ? " agrees" : " agree");
    if (summary.onlyInA > 0) line += ", " + Plural(summary.onlyInA, "call") + " only in A";
    if (summary.onlyInB > 0) line += ", " + Plural(summary.onlyInB, "call") + " only in B";
    line += '\n';
  }
  printer.Write(line);
  printer.Flush();
  return summary;
}

}  // namespace VornelinkHost
