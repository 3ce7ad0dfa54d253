/*
 * Keeps "name=value" lines in order and splits them on demand at the first '='. Lookups by name go
 * through IndexOfName, so with duplicate names the first line wins.
 */
#include "NameValueList.h"

#include "platform/sys/StrUtils.h"

namespace ds {

namespace {
// For "a=b=c" the name is "a" and ValueFromIndex gives "b=c". The result is a view into line and
// must not outlive it.
std::string_view NamePart(std::string_view line) {
  size_t eq = line.find('=');
  return eq == std::string_view::npos ? line : line.substr(0, eq);
}
}  // namespace

// Unlike Strings, this checks no range: index must be from 0 to Count() - 1.
void TNameValueList::Delete(int index) { FLines.erase(FLines.begin() + index); }

// A line without '=' never matches, although Names returns its whole text.
int TNameValueList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < FLines.size(); ++i)
    if (FLines[i].find('=') != std::string::npos && SameText(NamePart(FLines[i]), name))
      return static_cast<int>(i);
  return -1;
}

std::string TNameValueList::Names(int index) const { return std::string(NamePart(Strings(index))); }

std::string TNameValueList::ValueFromIndex(int index) const {
  const std::string& line = Strings(index);
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

std::string TNameValueList::Values(std::string_view name) const {
  int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TNameValueList::SetValue(std::string_view name, std::string_view value) {
  int index = IndexOfName(name);
  if (value.empty()) {
    // Removes one line only: with "A=1" and "a=2", clearing "A" leaves "a=2", which Values("A")
    // then finds.
    if (index >= 0) Delete(index);
    return;
  }
  if (index >= 0) {
    // Replaced in place, keeping the name as the list spells it.
    FLines[static_cast<size_t>(index)] = Names(index) + "=" + std::string(value);
  } else {
    FLines.push_back(std::string(name) + "=" + std::string(value));
  }
}

std::string TNameValueList::Text() const {
  std::string text;
  for (const auto& line : FLines) text += line + "\n";
  return text;
}

}  // namespace ds
