#include "platform/wire/EmbeddedJSON.h"

#include "platform/json/JSON.h"
#include "platform/json/Utf8.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNumberStart(char c) { return c == '-' || (c >= '0' && c <= '9'); }
bool IsNumberChar(char c) { return IsNumberStart(c) || c == '+' || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

void TEmbeddedJSON::EnvelopeKey(std::string_view name, int depth, size_t end) {
  if (depth == 1) {
    FInValues = name == "args" || name == "values";
  } else if (depth == 3 && FInValues && name == "j") {
    FState = TState::Next;
    FStart = end;
  }
}

// The value starts after the blanks, the colon and the blanks that follow its name.
void TEmbeddedJSON::Begin() {
  if (FState != TState::Next) return;
  size_t i = FStart;
  while (i < FMessage.size() && (IsBlank(FMessage[i]) || FMessage[i] == ':')) ++i;
  FStart = i;
  FDepth = 0;
  FState = TState::Reading;
}

bool TEmbeddedJSON::Open() {
  Begin();
  if (++FDepth <= kMaxJSONDepth) return true;
  FFault = TFault::TooDeep;
  return false;
}

bool TEmbeddedJSON::Close(size_t end) {
  if (--FDepth == 0) return Finish(end);
  return true;
}

bool TEmbeddedJSON::Scalar(size_t end) {
  Begin();
  if (FDepth == 0) return Finish(end);
  return true;
}

bool TEmbeddedJSON::Text(std::string_view chars, bool isKey, size_t end) {
  if (!IsValidUtf8(chars.data(), chars.size())) {
    FFault = TFault::Invalid;
    return false;
  }
  return isKey || Scalar(end);
}

bool TEmbeddedJSON::Finish(size_t end) {
  FEnded = true;
  FState = TState::Outside;
  FLength = end - FStart;
  FEnd = end;
  return true;
}

std::string_view TEmbeddedJSON::TakeText() {
  FEnded = false;
  return FMessage.substr(FStart, FLength);
}

std::string MaskNumbersInPlace(std::string_view message) {
  std::string masked(message);
  size_t i = 0;
  const size_t n = masked.size();
  while (i < n) {
    const char c = masked[i];
    if (c == '"') {
      for (++i; i < n && masked[i] != '"'; i += masked[i] == '\\' ? 2 : 1) {
      }
      ++i;
    } else if (IsNumberStart(c)) {
      const size_t start = i;
      while (i < n && IsNumberChar(masked[i])) ++i;
      if (TJSONNumber::IsValidText(std::string_view(masked).substr(start, i - start))) {
        masked[start] = '0';
        for (size_t k = start + 1; k < i; ++k) masked[k] = ' ';
      }
    } else {
      ++i;
    }
  }
  return masked;
}

std::string_view NumberAt(std::string_view message, size_t offset) {
  size_t end = offset;
  while (end < message.size() && IsNumberChar(message[end])) ++end;
  return message.substr(offset, end - offset);
}

}  // namespace ds::wire
