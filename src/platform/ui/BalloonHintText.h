#pragma once
#include <string>
#include <string_view>

namespace ds {

/// The three parts of a balloon hint text "title|description|index".
struct TBalloonHintText {
  std::string Title;
  std::string Description;
  /// Picture index into the balloon's image list; -1 when absent or not a whole number.
  int ImageIndex = -1;
  bool operator==(const TBalloonHintText&) const = default;
};

/// Splits a hint at its first two '|': the title before the first, the description up to
/// the second (blanks kept), the picture index after it. Without '|' the whole text is the
/// title.
TBalloonHintText ParseBalloonHint(std::string_view hint);

}  // namespace ds
