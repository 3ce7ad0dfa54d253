// The JSON parser on any text: it returns a value or null, never crashes; what it returns
// writes back as JSON that parses to the same text again. The check that builds nothing
// accepts exactly the same texts, and its two readers pass on the same events.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json/JSON.h"
#include "platform/json/JSONEvents.h"

namespace {

// Every event as text, each part closed by a byte no event text holds unescaped in order.
class TEventLog : public ds::TJSONEvents {
 public:
  std::string Text;
  bool Null() override { return Put('n', {}); }
  bool Bool(bool value) override { return Put(value ? 't' : 'f', {}); }
  bool Number(std::string_view text) override { return Put('#', text); }
  bool String(std::string_view text) override { return Put('s', text); }
  bool StartObject() override { return Put('{', {}); }
  bool Key(std::string_view name) override { return Put('k', name); }
  bool EndObject(size_t n) override { return Put('}', std::to_string(n)); }
  bool StartArray() override { return Put('[', {}); }
  bool EndArray(size_t n) override { return Put(']', std::to_string(n)); }
  void Restart() override { Text.clear(); }

 private:
  bool Put(char kind, std::string_view text) {
    Text += kind;
    Text += std::to_string(text.size());
    Text += ':';
    Text += text;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ds::TJSONValuePtr value = ds::TJSONObject::ParseJSONValue(text);
  if (ds::IsValidJSONText(text) != (value != nullptr)) std::abort();
  // The direct read of common texts passes on exactly what the general reader passes on.
  TEventLog direct, general;
  const bool read = ds::ReadJSONEvents(text, direct);
  if (read != ds::ReadJSONEventsGeneral(text, general) || (read && direct.Text != general.Text)) std::abort();
  if (!value) return 0;
  const std::string written = ds::WriteJSON(*value);
  ds::TJSONValuePtr again = ds::TJSONObject::ParseJSONValue(written);
  if (!again || ds::WriteJSON(*again) != written) std::abort();
  if (value->Clone()->ToString() != value->ToString()) std::abort();
  (void)value->Value();
  return 0;
}
