// Runs every case of the public JSON conformance suite: y_ accepted, n_ rejected. Of the i_
// cases, huge numbers and deep nesting are accepted and text that is not UTF-8 is rejected.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/json/JSON.h"
#include "platform/json/JSONEvents.h"

namespace ds {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> CaseFiles() {
  std::vector<std::string> names;
  std::error_code error;  // a missing folder gives no cases, which the folder test reports
  for (const auto& entry : fs::directory_iterator(DS_JSON_TEST_SUITE_DIR, error))
    if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class JSONTestSuiteTest : public testing::TestWithParam<std::string> {};

TEST_P(JSONTestSuiteTest, ParsesAsTheCaseDemands) {
  const std::string& name = GetParam();
  std::string text = ReadFile(fs::path(DS_JSON_TEST_SUITE_DIR) / name);
  // An exact-size buffer, so a read past the end shows under the sanitizer.
  std::unique_ptr<char[]> exact(new char[text.size()]);
  std::copy(text.begin(), text.end(), exact.get());
  TJSONValuePtr value = TJSONObject::ParseJSONValue(std::string_view(exact.get(), text.size()));
  // The check without a tree (what the wire does to JSON it keeps as text) agrees.
  EXPECT_EQ(IsValidJSONText(std::string_view(exact.get(), text.size())), value != nullptr);
  if (name[0] == 'y') {
    ASSERT_TRUE(value);
    TJSONValuePtr again = TJSONObject::ParseJSONValue(WriteJSON(*value));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ToString(), value->ToString());
  } else if (name[0] == 'n') {
    EXPECT_FALSE(value);
  } else if (name.rfind("i_number_", 0) == 0 || name.rfind("i_structure_500", 0) == 0) {
    EXPECT_TRUE(value);  // valid JSON, only beyond what some parsers hold
  } else if (name.rfind("i_string_", 0) == 0 || name.rfind("i_object_key_", 0) == 0) {
    EXPECT_FALSE(value);  // invalid UTF-8 or UTF-16 text, lone or broken surrogates
  }
}

TEST(JSONTestSuiteFolderTest, HoldsCasesOfEveryKind) {
  // Guards against a wrong folder, over which the cases above would silently be none.
  for (char kind : {'y', 'n', 'i'}) {
    auto names = CaseFiles();
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [kind](const std::string& n) { return n[0] == kind; }))
        << kind;
  }
}

std::string CaseName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.size() - 5);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, JSONTestSuiteTest, testing::ValuesIn(CaseFiles()), CaseName);

}  // namespace
}  // namespace ds
