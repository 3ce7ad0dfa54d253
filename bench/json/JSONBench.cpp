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
#include <string>

#include "model/Customer.h"
#include "platform/json/JSON.h"

namespace {

using TClock = std::chrono::steady_clock;

// Best of several runs, in MB/s of the given byte count.
double MegabytesPerSecond(size_t bytes, int runs, const std::function<void()>& body) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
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
  double ours = MegabytesPerSecond(text.size(), runs, [&] {
    tree.reset();
    tree = ds::TJSONObject::ParseJSONValue(text);
  });
  if (!tree) {
    std::fprintf(stderr, "generated text did not parse\n");
    return 1;
  }

  rapidjson::Document document;
  double bare = MegabytesPerSecond(text.size(), runs, [&] {
    rapidjson::Document fresh;
    fresh.Parse(text.data(), text.size());
    document.Swap(fresh);
  });
  constexpr unsigned kOurFlags = rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  double bareSameFlags = MegabytesPerSecond(text.size(), runs, [&] {
    rapidjson::Document fresh;
    fresh.Parse<kOurFlags>(text.data(), text.size());
  });
  if (document.HasParseError()) {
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
    document.Accept(writer);
    bareWritten.assign(buffer.GetString(), buffer.GetSize());
  });
  if (written != text) {
    std::fprintf(stderr, "WriteJSON did not reproduce the text\n");
    return 1;
  }

  std::printf("%-40s %9.1f MB/s\n", "ParseJSONValue into a tree", ours);
  std::printf("%-40s %9.1f MB/s\n", "rapidjson::Document::Parse (default)", bare);
  std::printf("%-40s %9.1f MB/s\n", "rapidjson::Document::Parse (our flags)", bareSameFlags);
  std::printf("%-40s %9.1f MB/s\n", "WriteJSON", ourWrite);
  std::printf("%-40s %9.1f MB/s\n", "rapidjson::Writer over the Document", bareWrite);
  std::printf("parse ratio ours/bare: %.2f (target >= 0.50); against the same flags: %.2f\n",
              ours / bare, ours / bareSameFlags);
  std::printf("write ratio ours/bare: %.2f\n", ourWrite / bareWrite);
  return 0;
}
