// Member paths as diff's --ignore takes them and as the tool writes them:
// what parses to which steps, what is refused and why, and that the text
// written reads back as the same path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemberPath.h"

namespace VornelinkHostTest {
namespace {

using VornelinkHost::AnyStep;
using VornelinkHost::MemberPath;
using VornelinkHost::MemberPathError;
using VornelinkHost::ParseMemberPath;
using VornelinkHost::PathText;

// Each row is checked three ways: text to steps, steps to text, and that text to steps again.
TEST(MemberPath, ParsesKeysIndicesAndWildcards) {
  struct Case {
    const char* text;
    // A key is a std::string, an index a std::size_t and a wildcard an AnyStep, so the quoted "*"
    // of the last row is a key and not a wildcard.
    MemberPath steps;
    // Differs from text in one row: host.*.uids comes back as host[*].uids, while a leading *
    // stays bare.
    const char* written;  // as PathText writes it back
  };
  // In a["b\"]c"] the escaped quote does not end the key although ] follows it; in a["x\\"] the
  // backslashes pair up, so the quote after them does.
  const std::vector<Case> cases = {
      {"reads", {std::string("reads")}, "reads"},
      {"host[*].uids", {std::string("host"), AnyStep{}, std::string("uids")}, "host[*].uids"},
      {"host.*.uids", {std::string("host"), AnyStep{}, std::string("uids")}, "host[*].uids"},
      {"*", {AnyStep{}}, "*"},
      {"*.uids", {AnyStep{}, std::string("uids")}, "*.uids"},
      {"reads[12].why", {std::string("reads"), std::size_t{12}, std::string("why")}, "reads[12].why"},
      {R"(a["b c"][2])", {std::string("a"), std::string("b c"), std::size_t{2}}, R"(a["b c"][2])"},
      {R"(a["b\"]c"])", {std::string("a"), std::string("b\"]c")}, R"(a["b\"]c"])"},
      {R"(a["x\\"].y)", {std::string("a"), std::string("x\\"), std::string("y")}, R"(a["x\\"].y)"},
      {R"(["*"])", {std::string("*")}, R"(["*"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const MemberPath path = ParseMemberPath(c.text);
    EXPECT_EQ(path, c.steps);
    EXPECT_EQ(PathText(path), c.written);
    EXPECT_EQ(ParseMemberPath(PathText(path)), c.steps);
  }
  // Outside the table because no text parses to an empty path: "" is refused.
  EXPECT_EQ(PathText({}), "(the line)");
}

TEST(MemberPath, RefusesWhatDoesNotParseSayingWhy) {
  // The second member is only the middle of the message. a["b\"] counts as unclosed since its last
  // quote is escaped, whereas a["\x"] is closed but holds an escape JSON lacks.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "is empty"},
      {".reads", "starts with '.'"},
      {"a..b", "has an empty key"},
      {"a.", "has an empty key"},
      {"a[0]b", "needs '.' or '[' between its steps"},
      {"a[0][1]b", "needs '.' or '[' between its steps"},
      {"a[", "has a '[' without its ']'"},
      {"a[]", "has an index that is not a number or *"},
      {"a[1x]", "has an index that is not a number or *"},
      {"a[-1]", "has an index that is not a number or *"},
      {R"(a["b)", "has a quoted key without its closing \"]"},
      {R"(a["b"x])", "has a quoted key without its closing \"]"},
      {R"(a["b\"])", "has a quoted key without its closing \"]"},
      {R"(a["\x"])", "has a quoted key that is not a JSON string"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    try {
      ParseMemberPath(text);
      // Reached only when nothing was thrown; the failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "parsed";
    } catch (const MemberPathError& error) {
      EXPECT_EQ(std::string(error.what()), "the member path '" + std::string(text) + "' " + why +
                                               "; write it as reads, host[*].uids or a[\"b c\"][2]");
    }
  }
}

}  // namespace
}  // namespace VornelinkHostTest
