#pragma once
#include <string>

namespace ds {

/// A column defined for a grid: the field it shows and its width.
struct TDBGridColumn {
  /// Name of the field shown.
  std::string FieldName;
  /// Width in pixels; -1 keeps the grid's default.
  int Width = -1;
  /// Title; empty takes the field's display label.
  std::string Title;
};

}  // namespace ds
