// Runs the public JSON parsing conformance suite through every contract,
// each document as the value of a member the contract does not know:
// y_ documents must parse, n_ documents must not, i_ documents may go
// either way. The suite is read where it lies (VORNELINK_JSON_TEST_SUITE in
// the environment, else the path configured at build time); without it the
// test is skipped, or fails when VORNELINK_REQUIRE_JSON_TEST_SUITE=1 (CI,
// where the suite must have run).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Contracts.h"

namespace Robustness {
namespace {

std::filesystem::path SuiteFolder() {
  const char* configured = std::getenv("VORNELINK_JSON_TEST_SUITE");
  return std::filesystem::path(configured != nullptr ? configured : VORNELINK_JSON_TEST_SUITE) / "test_parsing";
}

bool SuiteRequired() {
  const char* required = std::getenv("VORNELINK_REQUIRE_JSON_TEST_SUITE");
  return required != nullptr && std::string_view(required) != "" && std::string_view(required) != "0";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JsonTestSuite, DocumentsAsUnknownMembersParseAsTheSuiteSays) {
  const std::filesystem::path folder = SuiteFolder();
  if (!std::filesystem::is_directory(folder)) {
    // CTest takes gtest's skip line for a skip; a required suite fails.
    if (SuiteRequired()) FAIL() << "VORNELINK_REQUIRE_JSON_TEST_SUITE is set, and there is no suite at " << folder;
    GTEST_SKIP() << "the conformance suite is not at " << folder
                 << "; VORNELINK_JSON_TEST_SUITE names the folder of a copy";
  }

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << folder;

  std::size_t documents = 0;
  std::string undecided;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    const std::string document = ReadFile(path);
    std::size_t accepted = 0;
    for (Contract contract : kContracts) {
      std::string known;
      const bool parsed = Parse(contract, OpenPayload(contract) + ",\"zz\":" + document + "}", &known);
      accepted += parsed;
      if (name.starts_with("y_")) {
        EXPECT_TRUE(parsed) << name << " read as " << ContractName(contract);
        if (parsed) {
          EXPECT_EQ(known, "k") << name << " read as " << ContractName(contract);
        }
      } else if (name.starts_with("n_")) {
        EXPECT_FALSE(parsed) << name << " read as " << ContractName(contract);
      }
    }
    ++documents;
    if (name.starts_with("i_")) {
      undecided += "  " + name + ": " +
                   (accepted == std::size(kContracts) ? "parsed"
                    : accepted == 0                   ? "rejected"
                                                      : "parsed by some contracts only") +
                   "\n";
    }
  }
  std::cout << "conformance documents run: " << documents << " (each through " << std::size(kContracts)
            << " contracts)\nimplementation-defined documents:\n"
            << undecided;
}

}  // namespace
}  // namespace Robustness
