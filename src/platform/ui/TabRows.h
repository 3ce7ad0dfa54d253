#pragma once
// How tabs wrap onto rows: filled left to right, each row as full as it goes; with more than
// one row every row is stretched to the whole width; the row of the active tab is the one
// next to the page, the others keep their turn above it.
#include <vector>

namespace ds {

/// One placed tab: its index among those given, its row (0 is the top one) and its span.
struct TTabPlace {
  int Tab = 0;
  int Row = 0;
  int Left = 0;
  int Width = 0;
};

/// Places tabs of these widths in rows of available pixels (a tab wider than a row gets a
/// row of its own); active (an index into widths, or -1) decides which row lies at the
/// bottom. Returns one place per tab, in tab order, and the number of rows through rows.
std::vector<TTabPlace> FlowTabRows(const std::vector<int>& widths, int available, int active, int& rows);

}  // namespace ds
