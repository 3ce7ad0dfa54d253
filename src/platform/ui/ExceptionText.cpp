#include "platform/ui/ExceptionText.h"

namespace ds {

std::string ExceptionDisplayText(std::string_view message) {
  std::string text(message);
  // Compared as unsigned: the last byte of a multi-byte UTF-8 character is above 0x7F, as
  // is the character's own code, so both readings agree.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
    text += '.';
  return text;
}

}  // namespace ds
