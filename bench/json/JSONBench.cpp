// Throughput of our JSON tree against bare RapidJSON on the same bytes, in the same run:
// an array of customer transfer forms, parsed into trees and written back to wire text.
// The contenders take turns round after round, so a busy machine slows them alike.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/Customer.h"
#include "platform/json/JSON.h"

namespace {

using TClock = std::chrono::steady_clock;

// Best keeps the shortest time over all rounds; it starts at 1e300 so that the first measured
// round replaces it.
struct TContender {
  const char* Name;
  std::function<void()> Body;
  std::function<void()> Reset;  // outside the clock: freeing the previous result is not counted
  double Best = 1e300;
};

// Each round runs every contender once before the next round starts. Best is kept in the contender
// itself, so the caller reads the results from the vector it passed in.
void RunRounds(std::vector<TContender>& contenders, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (TContender& c : contenders) {
      // Reset may be empty, and calling an empty std::function throws, hence the test. It runs
      // before the clock starts.
      if (c.Reset) c.Reset();
      auto start = TClock::now();
      c.Body();
      c.Best = std::min(c.Best, std::chrono::duration<double>(TClock::now() - start).count());
    }
  }
}

// The output depends on count alone, as the index picks every value: form 83 is "Zoe 83", aged 18
// + 3 = 21, with marital status 2.
std::string MakeCustomers(int count) {
  // The literals are split after some \x escapes because an escape takes in every hex digit that
  // follows: unsplit, the "a" after \xAD would become part of it. The quotes and two-byte
  // characters give the parsers and writers escapes and UTF-8 to handle.
  static const char* names[] = {"Ann", "Bo Lindqvist", "J\xC3\xA9" "r\xC3\xB4" "me \"Jay\" Dupont",
                                "Zoe", "Mar\xC3\xAD" "a Fern\xC3\xA1" "ndez"};
  ds::TJSONArray array;
  for (int i = 0; i < count; ++i) {
    ds::TCustomer customer;
    customer.SetName(std::string(names[i % 5]) + " " + std::to_string(i));
    customer.SetAge(18 + i % 80);
    customer.SetMaritalStatus(static_cast<ds::TMaritalStatus>(i % 3));
    array.Add(ds::TBaseObject::ObjectToJSON(&customer));
  }
  return ds::WriteJSON(array);
}

using TCheckedWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                         rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

// The checks our parser makes, done by RapidJSON itself.
constexpr unsigned kSameChecks = rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  const std::string text = MakeCustomers(count);
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  std::printf("%d customer transfer forms, %.1f MB, best of %d rounds\n", count, megabytes, rounds);

  // Parsed once outside the clock: these two trees are the input of the writers, and the first
  // also supplies the single forms.
  ds::TJSONValuePtr tree = ds::TJSONObject::ParseJSONValue(text);
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (!tree || document.HasParseError()) {
    std::fprintf(stderr, "the generated text did not parse\n");
    return 1;
  }
  std::unique_ptr<rapidjson::Document> scratch;
  ds::TJSONValuePtr scratchTree;
  // As a Reset this also creates the document: scratch is null until it has run, and the parse
  // bodies dereference it.
  auto freshDocument = [&] { scratch = std::make_unique<rapidjson::Document>(); };
  std::string written, bareWritten;

  // The order matters: the ratios at the end pick contenders by position, ours at 0, the default
  // bare parse at 1 and the one with the same checks at 2.
  std::vector<TContender> parsers = {
      {"ParseJSONValue into a tree", [&] { scratchTree = ds::TJSONObject::ParseJSONValue(text); },
       [&] { scratchTree.reset(); }},
      {"rapidjson::Document::Parse (default)", [&] { scratch->Parse(text.data(), text.size()); },
       freshDocument},
      {"rapidjson::Document::Parse (same checks)",
       [&] { scratch->Parse<kSameChecks>(text.data(), text.size()); }, freshDocument},
  };
  std::vector<TContender> writers = {
      {"WriteJSON", [&] { written = ds::WriteJSON(*tree); }, nullptr},
      {"rapidjson::Writer over the Document",
       [&] {
         rapidjson::StringBuffer buffer;
         TCheckedWriter writer(buffer);
         document.Accept(writer);
         // The copy into a string is timed too, so both writers end with a std::string.
         bareWritten.assign(buffer.GetString(), buffer.GetSize());
       },
       nullptr},
  };
  // The same forms as separate texts, each parsed into a tree of its own and dropped, as
  // messages come and go (freeing is counted here, for both).
  std::vector<std::string> forms;
  forms.reserve(static_cast<size_t>(count));
  for (int i = 0; i < tree->As<ds::TJSONArray>()->Size(); ++i)
    forms.push_back(ds::WriteJSON(*tree->As<ds::TJSONArray>()->Get(i)));
  size_t parsed = 0;
  std::vector<TContender> messages = {
      {"ParseJSONValue, one form at a time",
       [&] {
         // The temporary tree is destroyed at the end of each statement, so its release falls
         // inside the timed body. The comparison adds 1 for each form parsed.
         for (const std::string& form : forms) parsed += ds::TJSONObject::ParseJSONValue(form) != nullptr;
       },
       nullptr},
      {"rapidjson::Document::Parse, one at a time",
       [&] {
         for (const std::string& form : forms) {
           rapidjson::Document one;
           parsed += !one.Parse(form.data(), form.size()).HasParseError();
         }
       },
       nullptr},
  };
  RunRounds(parsers, rounds);
  RunRounds(messages, rounds);
  RunRounds(writers, rounds);
  // Both message contenders add to parsed in every round: 100000 forms and 10 rounds must give
  // 2000000. The written texts are those of the last round. With no rounds they stay empty and the
  // run ends here, before an unset Best reaches a ratio.
  if (written != text || bareWritten != text || parsed != 2 * forms.size() * static_cast<size_t>(rounds)) {
    std::fprintf(stderr, "a parse failed or a writer did not reproduce the text\n");
    return 1;
  }

  // Summed separately because the single forms lack the array's brackets and commas.
  double formMegabytes = 0;
  for (const std::string& form : forms) formMegabytes += static_cast<double>(form.size()) / 1e6;
  for (const auto* group : {&parsers, &messages, &writers}) {
    double size = group == &messages ? formMegabytes : megabytes;
    for (const TContender& c : *group) std::printf("%-42s %9.1f MB/s\n", c.Name, size / c.Best);
  }
  // Bare time over our time equals our throughput over theirs, as the bytes are the same: 0.4 s
  // against 0.5 s gives 0.80.
  std::printf("parse ratio ours/bare: %.2f (target >= 0.80); against the same checks: %.2f\n",
              parsers[1].Best / parsers[0].Best, parsers[2].Best / parsers[0].Best);
  std::printf("parse ratio ours/bare, one form per text: %.2f\n", messages[1].Best / messages[0].Best);
  std::printf("write ratio ours/bare: %.2f\n", writers[1].Best / writers[0].Best);
  // Read by bench/run-all.sh.
  std::printf("RESULT json_parse_vs_rapidjson %.3f >= 0.80\n", parsers[1].Best / parsers[0].Best);
  std::printf("RESULT json_parse_one_form_vs_rapidjson %.3f info 0\n", messages[1].Best / messages[0].Best);
  std::printf("RESULT json_write_vs_rapidjson %.3f info 0\n", writers[1].Best / writers[0].Best);
  // A ratio below its target does not change the exit code; only a failed parse or a text mismatch
  // returns 1.
  return 0;
}
