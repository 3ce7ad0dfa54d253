#pragma once
// A list of "name=value" lines, such as a connection's parameter list. Names are matched
// without regard to ASCII letter case.
#include <string>
#include <string_view>
#include <vector>

namespace ds {

class TNameValueList {
 public:
  TNameValueList() = default;
  /// A list holding these lines, in order.
  TNameValueList(std::initializer_list<std::string> lines) : FLines(lines) {}

  /// The number of lines.
  int Count() const { return static_cast<int>(FLines.size()); }
  /// The line at index, as "name=value".
  const std::string& Strings(int index) const { return FLines.at(static_cast<size_t>(index)); }
  /// Appends a line as it is.
  void Add(std::string line) { FLines.push_back(std::move(line)); }
  /// Removes every line.
  void Clear() { FLines.clear(); }
  /// Removes the line at index.
  void Delete(int index);
  /// The index of the first line with that name, or -1.
  int IndexOfName(std::string_view name) const;
  /// The name part of the line at index (the whole line when it has no '=').
  std::string Names(int index) const;
  /// The value part of the line at index (empty when it has no '=').
  std::string ValueFromIndex(int index) const;
  /// The value of the first line with that name; empty when there is none.
  std::string Values(std::string_view name) const;
  /// True when a line with that name exists.
  bool HasName(std::string_view name) const { return IndexOfName(name) >= 0; }
  /// The name-and-value rule: replaces the value in place when the name exists, appends
  /// "name=value" when it does not, and removes the line when value is empty.
  void SetValue(std::string_view name, std::string_view value);
  /// Every line, each ended by a line feed.
  std::string Text() const;
  /// The lines.
  const std::vector<std::string>& Lines() const { return FLines; }

 private:
  std::vector<std::string> FLines;
};

}  // namespace ds
