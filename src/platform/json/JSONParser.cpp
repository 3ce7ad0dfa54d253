// ParseJSONValue: RapidJSON's iterative SAX reader feeding a handler that builds our tree.
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "JSON.h"
#include "JSONNumberMask.h"
#include "Utf8.h"

namespace ds {

namespace {

// In place: strings are unescaped inside our own copy of the text instead of a second buffer.
// Numbers keep their text, and the reader keeps its own stack instead of recursing. The
// handler checks each decoded string as UTF-8, which catches invalid raw bytes and lone
// surrogate escapes alike (the reader turns "\udc00" into the non-UTF-8 bytes ED B0 80).
constexpr unsigned kParseFlags = rapidjson::kParseInsituFlag |
                                 rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseIterativeFlag;

}  // namespace

// Children wait on the builder's own stacks until their container ends, so each container
// is made with its exact size. The stacks own them, so a failure half-way frees everything.
// Member names stay where the reader unescaped them in the text (which outlives the parse)
// until their object is made: each is copied once, straight into its pair.
class TJSONTreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TJSONTreeBuilder> {
 public:
  // In the fallback mode the reader sees "0" for every number and the texts come from here.
  explicit TJSONTreeBuilder(std::deque<std::string>* numberTexts) : FNumberTexts(numberTexts) {
    FValues.reserve(16);
    FKeys.reserve(16);
  }

  bool Null() { return Add(std::make_unique<TJSONNull>()); }
  bool Bool(bool value) {
    if (value) return Add(std::make_unique<TJSONTrue>());
    return Add(std::make_unique<TJSONFalse>());
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (FNumberTexts) {
      if (FNumberTexts->empty()) return false;
      std::string original = std::move(FNumberTexts->front());
      FNumberTexts->pop_front();
      return Add(TJSONNumber::FromText(std::move(original)));
    }
    return Add(TJSONNumber::FromText(text, length));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!IsValidUtf8(text, length)) return false;
    return Add(std::make_unique<TJSONString>(text, length));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!IsValidUtf8(text, length)) return false;
    FKeys.emplace_back(text, length);
    return true;
  }
  bool StartObject() { return Open(); }
  bool StartArray() { return Open(); }
  bool EndObject(rapidjson::SizeType count) {
    auto object = std::make_unique<TJSONObject>();
    std::vector<TJSONPair>& pairs = object->FPairs;
    pairs.reserve(count);
    const size_t first = FValues.size() - count, firstKey = FKeys.size() - count;
    for (size_t i = 0; i < count; ++i) {
      const std::string_view name = FKeys[firstKey + i];
      pairs.emplace_back(name.data(), name.size(), std::move(FValues[first + i]));
    }
    FKeys.resize(firstKey);
    FValues.resize(first);
    --FDepth;
    return Add(std::move(object));
  }
  bool EndArray(rapidjson::SizeType count) {
    auto array = std::make_unique<TJSONArray>();
    const auto first = FValues.end() - static_cast<std::ptrdiff_t>(count);
    array->FElements.assign(std::make_move_iterator(first), std::make_move_iterator(FValues.end()));
    FValues.erase(first, FValues.end());
    --FDepth;
    return Add(std::move(array));
  }

  TJSONValuePtr TakeRoot() { return std::move(FRoot); }

 private:
  bool Add(TJSONValuePtr value) {
    if (FDepth > 0) {
      FValues.push_back(std::move(value));
      return true;
    }
    if (FRoot) return false;
    FRoot = std::move(value);
    return true;
  }

  bool Open() { return ++FDepth <= TJSONObject::kMaxDepth; }

  std::deque<std::string>* FNumberTexts;
  int FDepth = 0;
  std::vector<TJSONValuePtr> FValues;
  std::vector<std::string_view> FKeys;
  TJSONValuePtr FRoot;
};

namespace {

// `text` is consumed: the reader unescapes strings inside it.
TJSONValuePtr Parse(std::string& text, std::deque<std::string>* numbers,
                    rapidjson::ParseErrorCode& error) {
  TJSONTreeBuilder builder(numbers);
  rapidjson::Reader reader;
  rapidjson::InsituStringStream stream(text.data());  // ends at the terminating zero
  rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, builder);
  error = result.Code();
  if (result.IsError()) return nullptr;
  return builder.TakeRoot();
}

}  // namespace

TJSONValuePtr TJSONObject::ParseJSONValue(std::string_view text) {
  if (text.empty()) return nullptr;
  // The reader reads a zero byte as the end of the text; JSON has no raw zero bytes anywhere.
  if (std::memchr(text.data(), '\0', text.size())) return nullptr;
  if (text.size() > 0xFFFFFFFFu) return nullptr;  // the reader's offsets are 32-bit
  rapidjson::ParseErrorCode error;
  std::string buffer(text);
  TJSONValuePtr value = Parse(buffer, nullptr, error);
  if (error != rapidjson::kParseErrorNumberTooBig) return value;
  std::string masked;
  std::deque<std::string> numbers;
  if (!MaskJSONNumbers(text, masked, numbers)) return nullptr;
  value = Parse(masked, &numbers, error);
  return numbers.empty() ? std::move(value) : nullptr;
}

}  // namespace ds
