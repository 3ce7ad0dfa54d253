// Throughput of our JSON tree against bare RapidJSON on the same bytes, in the same run:
// an array of customer transfer forms, parsed into trees and written back to wire text.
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

#include "model/Customer.h"
#include "platform/json/JSON.h"

namespace {

using TClock = std::chrono::steady_clock;

// Best of several runs, in MB/s of the given byte count. `reset` runs before each run,
// outside the clock, so freeing the previous result is not counted.
double MegabytesPerSecond(size_t bytes, int runs, const std::function<void()>& body,
                          const std::function<void()>& reset = [] {}) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    reset();
    auto start = TClock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(TClock::now() - start).count());
  }
  return static_cast<double>(bytes) / 1e6 / best;
}

std::string MakeCustomers(int count) {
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

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string text = MakeCustomers(count);
  std::printf("%d customer transfer forms, %.1f MB, best of %d runs\n", count, text.size() / 1e6, runs);

  ds::TJSONValuePtr tree;
  double ours = MegabytesPerSecond(
      text.size(), runs, [&] { tree = ds::TJSONObject::ParseJSONValue(text); }, [&] { tree.reset(); });
  if (!tree) {
    std::fprintf(stderr, "generated text did not parse\n");
    return 1;
  }

  std::unique_ptr<rapidjson::Document> document;
  auto fresh = [&] { document = std::make_unique<rapidjson::Document>(); };
  // The checks our parser makes, done by RapidJSON itself.
  constexpr unsigned kSameChecks = rapidjson::kParseValidateEncodingFlag |
                                   rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  double bareSameChecks = MegabytesPerSecond(
      text.size(), runs, [&] { document->Parse<kSameChecks>(text.data(), text.size()); }, fresh);
  double bare = MegabytesPerSecond(
      text.size(), runs, [&] { document->Parse(text.data(), text.size()); }, fresh);
  if (document->HasParseError()) {
    std::fprintf(stderr, "RapidJSON refused the generated text\n");
    return 1;
  }

  std::string written;
  double ourWrite = MegabytesPerSecond(text.size(), runs, [&] { written = ds::WriteJSON(*tree); });
  std::string bareWritten;
  double bareWrite = MegabytesPerSecond(text.size(), runs, [&] {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteValidateEncodingFlag>
        writer(buffer);
    document->Accept(writer);
    bareWritten.assign(buffer.GetString(), buffer.GetSize());
  });
  if (written != text) {
    std::fprintf(stderr, "WriteJSON did not reproduce the text\n");
    return 1;
  }

  std::printf("%-40s %9.1f MB/s\n", "ParseJSONValue into a tree", ours);
  std::printf("%-40s %9.1f MB/s\n", "rapidjson::Document::Parse (default)", bare);
  std::printf("%-40s %9.1f MB/s\n", "rapidjson::Document::Parse (same checks)", bareSameChecks);
  std::printf("%-40s %9.1f MB/s\n", "WriteJSON", ourWrite);
  std::printf("%-40s %9.1f MB/s\n", "rapidjson::Writer over the Document", bareWrite);
  std::printf("parse ratio ours/bare: %.2f (target >= 0.50); against the same checks: %.2f\n",
              ours / bare, ours / bareSameChecks);
  std::printf("write ratio ours/bare: %.2f\n", ourWrite / bareWrite);
  return 0;
}
