// ParseJSONValue: RapidJSON's iterative SAX reader feeding a handler that builds our tree.
#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <deque>

#include "JSON.h"

namespace ds {

namespace {

constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseIterativeFlag;

// A lone surrogate escape ("\udc00") comes out of the reader as the three bytes ED B0..BF xx,
// which is not UTF-8; such strings are refused like any other invalid UTF-8.
bool HasEncodedSurrogate(const char* text, size_t length) {
  const void* at = std::memchr(text, '\xED', length);
  while (at) {
    const char* p = static_cast<const char*>(at);
    size_t offset = static_cast<size_t>(p - text);
    if (offset + 1 < length && static_cast<unsigned char>(p[1]) >= 0xA0) return true;
    at = std::memchr(p + 1, '\xED', length - offset - 1);
  }
  return false;
}

class TTreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TTreeBuilder> {
 public:
  // In the fallback mode the reader sees "0" for every number and the texts come from here.
  explicit TTreeBuilder(std::deque<std::string>* numberTexts) : FNumberTexts(numberTexts) {}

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
    return Add(TJSONNumber::FromText(std::string(text, length)));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (HasEncodedSurrogate(text, length)) return false;
    return Add(std::make_unique<TJSONString>(std::string(text, length)));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (HasEncodedSurrogate(text, length)) return false;
    FStack.back().Key.assign(text, length);
    return true;
  }
  bool StartObject() {
    auto object = std::make_unique<TJSONObject>();
    TJSONObject* raw = object.get();
    return Open(std::move(object), raw, nullptr);
  }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() {
    auto array = std::make_unique<TJSONArray>();
    TJSONArray* raw = array.get();
    return Open(std::move(array), nullptr, raw);
  }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  TJSONValuePtr TakeRoot() { return std::move(FRoot); }

 private:
  struct TFrame {
    TJSONObject* Object;
    TJSONArray* Array;
    std::string Key;
  };

  // The parent owns a container from the start, so a failure half-way frees everything.
  bool Add(TJSONValuePtr value) {
    if (FStack.empty()) {
      if (FRoot) return false;
      FRoot = std::move(value);
      return true;
    }
    TFrame& top = FStack.back();
    if (top.Array) top.Array->Add(std::move(value));
    else top.Object->AddPair(std::move(top.Key), std::move(value));
    return true;
  }

  bool Open(TJSONValuePtr container, TJSONObject* object, TJSONArray* array) {
    if (FStack.size() >= static_cast<size_t>(TJSONObject::kMaxDepth)) return false;
    if (!Add(std::move(container))) return false;
    FStack.push_back(TFrame{object, array, {}});
    return true;
  }

  bool Close() {
    FStack.pop_back();
    return true;
  }

  std::deque<std::string>* FNumberTexts;
  std::vector<TFrame> FStack;
  TJSONValuePtr FRoot;
};

bool IsNumberStart(char c) { return c == '-' || (c >= '0' && c <= '9'); }
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}
// RapidJSON refuses numbers beyond the double range although they are valid JSON. For those
// rare texts each number token outside strings becomes "0" and its original text is queued,
// in the order the reader will meet them. False when a token is not a JSON number.
bool MaskNumbers(std::string_view text, std::string& masked, std::deque<std::string>& numbers) {
  masked.reserve(text.size());
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '"') {
      size_t start = i++;
      while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, n);
      masked.append(text.substr(start, i - start));
    } else if (IsNumberStart(c)) {
      size_t start = i;
      while (i < n && IsNumberChar(text[i])) ++i;
      std::string_view token = text.substr(start, i - start);
      if (!TJSONNumber::IsValidText(token)) return false;
      numbers.emplace_back(token);
      masked += '0';
    } else {
      masked += c;
      ++i;
    }
  }
  return true;
}

TJSONValuePtr Parse(std::string_view text, std::deque<std::string>* numbers,
                    rapidjson::ParseErrorCode& error) {
  TTreeBuilder builder(numbers);
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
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
  TJSONValuePtr value = Parse(text, nullptr, error);
  if (error != rapidjson::kParseErrorNumberTooBig) return value;
  std::string masked;
  std::deque<std::string> numbers;
  if (!MaskNumbers(text, masked, numbers)) return nullptr;
  value = Parse(masked, &numbers, error);
  return numbers.empty() ? std::move(value) : nullptr;
}

}  // namespace ds
