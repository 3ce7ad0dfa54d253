// ParseJSONValue: the events of ReadJSONEvents built into our tree. The text is read where it
// lies: most strings and names are copied once, from the text straight into their values.
#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "JSON.h"
#include "JSONDirectReader.h"
#include "JSONEvents.h"

namespace ds {

// Children wait on the builder's own stacks until their container ends, so each container
// is made with its exact size. The stacks own them, so a failure half-way frees everything.
// Member names wait as views: into the text, which outlives the parse, or else into a copy
// of their own (a name the reader unescaped or read aside lasts only during its call).
class TJSONTreeBuilder final : public TJSONEvents {
 public:
  explicit TJSONTreeBuilder(std::string_view text) : FText(text) {
    FValues.reserve(16);
    FKeys.reserve(16);
  }

  bool Null() override { return Add(std::make_unique<TJSONNull>()); }
  bool Bool(bool value) override {
    if (value) return Add(std::make_unique<TJSONTrue>());
    return Add(std::make_unique<TJSONFalse>());
  }
  bool Number(std::string_view text) override { return Add(TJSONNumber::FromText(text.data(), text.size())); }
  bool String(std::string_view text) override {
    return Add(std::make_unique<TJSONString>(text.data(), text.size()));
  }
  bool Key(std::string_view name) override {
    if (InText(name)) FKeys.emplace_back(name.data(), name.size());
    else FKeys.emplace_back(FKeyCopies.emplace_back(name));
    return true;
  }
  bool StartObject() override {
    ++FDepth;
    return true;
  }
  bool StartArray() override {
    ++FDepth;
    return true;
  }
  bool EndObject(size_t count) override {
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
  bool EndArray(size_t count) override {
    auto array = std::make_unique<TJSONArray>();
    const auto first = FValues.end() - static_cast<std::ptrdiff_t>(count);
    array->FElements.assign(std::make_move_iterator(first), std::make_move_iterator(FValues.end()));
    FValues.erase(first, FValues.end());
    --FDepth;
    return Add(std::move(array));
  }
  void Restart() override {
    FDepth = 0;
    FValues.clear();
    FKeys.clear();
    FKeyCopies.clear();
    FRoot.reset();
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

  bool InText(std::string_view part) const {
    const std::less_equal<const char*> atOrBefore;
    return atOrBefore(FText.data(), part.data()) && atOrBefore(part.data() + part.size(), FText.data() + FText.size());
  }

  std::string_view FText;
  int FDepth = 0;
  std::vector<TJSONValuePtr> FValues;
  std::vector<std::string_view> FKeys;
  std::deque<std::string> FKeyCopies;
  TJSONValuePtr FRoot;
};

TJSONValuePtr TJSONObject::ParseJSONValue(std::string_view text) {
  TJSONTreeBuilder builder(text);
  if (!ReadJSONEventsWith(text, builder)) return nullptr;
  return builder.TakeRoot();
}

}  // namespace ds
