/*
 * Splits a hint at its first two bars into title, description and picture index; a part that is
 * absent keeps its initial value.
 */
#include "platform/ui/BalloonHintText.h"

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds {

TBalloonHintText ParseBalloonHint(std::string_view hint) {
  TBalloonHintText result;
  const size_t first = hint.find('|');
  result.Title = std::string(hint.substr(0, first));
  if (first == std::string_view::npos) return result;
  const std::string_view rest = hint.substr(first + 1);
  const size_t second = rest.find('|');
  result.Description = std::string(rest.substr(0, second));
  if (second == std::string_view::npos) return result;
  try {
    // Everything after the second bar must be one number: "a|b|2|3" leaves "2|3", which fails and
    // gives -1.
    result.ImageIndex = StrToInt(rest.substr(second + 1));
    if (result.ImageIndex < 0) result.ImageIndex = -1;
  } catch (const EConvertError&) {
    result.ImageIndex = -1;  // a hint with a bad index still shows, without a picture
  }
  return result;
}

}  // namespace ds
