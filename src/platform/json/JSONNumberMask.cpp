/*
 * Copies a JSON text in one pass, putting "0" for each number outside strings and queuing the
 * originals, so that ParseJSONValue can parse the copy and hand the texts back in order.
 */
#include "JSONNumberMask.h"

#include <algorithm>

#include "JSON.h"

namespace ds {
namespace {

bool IsNumberStart(char c) { return c == '-' || (c >= '0' && c <= '9'); }
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

bool MaskJSONNumbers(std::string_view text, std::string& masked, std::deque<std::string>& numbers) {
  masked.reserve(text.size());
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '"') {
      size_t start = i++;
      while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      // A backslash as the last character carries i past the end, so it is clamped. An
      // unterminated string is copied as it is and left for the reader to refuse.
      i = std::min(i + 1, n);
      masked.append(text.substr(start, i - start));
    } else if (IsNumberStart(c)) {
      size_t start = i;
      while (i < n && IsNumberChar(text[i])) ++i;
      std::string_view token = text.substr(start, i - start);
      // The token is the longest run of number characters, so "1-2" is judged whole and refused.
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

}  // namespace ds
