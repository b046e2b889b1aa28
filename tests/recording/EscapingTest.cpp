// The recorder's escaping of payloads against the tool's JSON writer: the
// same string once read back, for text of every kind of byte, at every
// place of a longer plain run and at its end.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "JsonWriter.h"
#include "SessionFile.h"

namespace RecordingTest {
namespace {

using Orvik::PDM::Tovix::Interop::Recording::AppendQuoted;

std::string Written(const std::string& text) {
  VornelinkHost::JsonWriter writer(false);
  writer.String(text);
  return writer.Take();
}

std::string Quoted(const std::string& text) {
  std::string out = "[";  // appended after text already there
  AppendQuoted(out, text);
  return out.substr(1);
}

void ExpectSameAsTheWriter(const std::string& text) {
  const std::string quoted = Quoted(text);
  const nlohmann::json read = nlohmann::json::parse(quoted, nullptr, false);
  ASSERT_FALSE(read.is_discarded()) << quoted;
  EXPECT_EQ(read.get<std::string>(), nlohmann::json::parse(Written(text)).get<std::string>()) << quoted;
}

TEST(Escaping, ReadsBackAsTheWritersTextAtEveryPlace) {
  // Well-formed and ill-formed UTF-8 at its edges, the escapes, and plain
  // text; each put at every offset of a 40-byte plain run.
  const std::vector<std::string> pieces = {
      "\"", "\\", std::string(1, '\0'), "\x1f", "\n", "\x7f", "\xc2\x80", "\xdf\xbf", "\xc0\x80", "\xc1\xbf",
      "\xe0\xa0\x80", "\xe0\x9f\xbf", "\xed\x9f\xbf", "\xed\xa0\x80", "\xef\xbf\xbf", "\xf0\x90\x80\x80",
      "\xf0\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\x80", "\xbf", "\xe2\x82",
      "\xe2\x82\xac", "\xe2\x28\xa1", "\xf0\x9f\x98", "\xff", "plain"};
  const std::string run(40, 'x');
  for (const std::string& piece : pieces) {
    for (std::size_t at = 0; at <= run.size(); ++at) {
      SCOPED_TRACE(testing::PrintToString(piece) + " at " + std::to_string(at));
      ExpectSameAsTheWriter(run.substr(0, at) + piece + run.substr(at));
      ExpectSameAsTheWriter(run.substr(0, at) + piece);
      if (HasFailure()) return;
    }
  }
}

TEST(Escaping, RandomTextReadsBackAsTheWritersText) {
  std::mt19937 random(23);
  // Mostly plain bytes, with quotes, controls and bytes from 0x80 on.
  const std::string common = "abc\"\\\x01\x80\xbf\xc3\xe2\xed\xf0\xf4\xff{}:,";
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 70, ' ');
    for (char& c : text)
      c = random() % 3 == 0 ? common[random() % common.size()] : static_cast<char>(random() % 256);
    ExpectSameAsTheWriter(text);
    if (HasFailure()) return;
  }
}

TEST(Escaping, PlainTextAndQuotesAreTheWritersBytes) {
  for (const std::string& text : std::vector<std::string>{"", "a", R"({"uid":"ABCDEFGHIJKLMNOP","type":"Part"})", "\xe2\x82\xac and \\ \"x\"",
                                 std::string(100, 'q') + "\"" + std::string(17, 'r')})
    EXPECT_EQ(Quoted(text), Written(text));
}

}  // namespace
}  // namespace RecordingTest
