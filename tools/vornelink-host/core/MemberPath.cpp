#include "MemberPath.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "Standin/ContractReads.h"

namespace VornelinkHost {

using Json = nlohmann::json;

void AppendKeyStep(std::string& path, std::string_view key) { Standin::AppendPathKey(path, key); }

void AppendIndexStep(std::string& path, std::size_t index) {
  path += '[';
  path += std::to_string(index);
  path += ']';
}

std::string PathText(const MemberPath& path) {
  std::string text;
  for (const PathStep& step : path) {
    if (const auto* key = std::get_if<std::string>(&step)) {
      AppendKeyStep(text, *key);
    } else if (const auto* index = std::get_if<std::size_t>(&step)) {
      AppendIndexStep(text, *index);
    } else {
      text += text.empty() ? "*" : "[*]";
    }
  }
  return text.empty() ? "(the line)" : text;
}

MemberPath ParseMemberPath(std::string_view text) {
  const auto fail = [text](const std::string& what) {
    return MemberPathError("the member path '" + std::string(text) + "' " + what +
                     "; write it as reads, host[*].uids or a[\"b c\"][2]");
  };
  MemberPath path;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '[') {
      const std::size_t close = text.find(']', at);
      if (at + 1 < text.size() && text[at + 1] == '"') {
        // A quoted key: JSON string syntax up to its closing quote.
        std::size_t end = at + 2;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        if (end + 1 >= text.size() || text[end + 1] != ']') throw fail("has a quoted key without its closing \"]");
        try {
          path.emplace_back(Json::parse(text.substr(at + 1, end - at)).get<std::string>());
        } catch (const Json::exception&) {
          throw fail("has a quoted key that is not a JSON string");
        }
        at = end + 2;
        continue;
      }
      if (close == std::string_view::npos) throw fail("has a '[' without its ']'");
      const std::string_view inside = text.substr(at + 1, close - at - 1);
      if (inside == "*") {
        path.emplace_back(AnyStep{});
      } else {
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(inside.data(), inside.data() + inside.size(), index);
        if (inside.empty() || error != std::errc() || end != inside.data() + inside.size())
          throw fail("has an index that is not a number or *");
        path.emplace_back(index);
      }
      at = close + 1;
      continue;
    }
    if (text[at] == '.') {
      if (path.empty()) throw fail("starts with '.'");
      ++at;
    } else if (!path.empty()) {
      throw fail("needs '.' or '[' between its steps");
    }
    const std::size_t end = std::min(text.find_first_of(".[", at), text.size());
    const std::string_view key = text.substr(at, end - at);
    if (key.empty()) throw fail("has an empty key");
    if (key == "*")
      path.emplace_back(AnyStep{});
    else
      path.emplace_back(std::string(key));
    at = end;
  }
  if (path.empty()) throw fail("is empty");
  return path;
}

}  // namespace VornelinkHost
