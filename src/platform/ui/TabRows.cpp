#include "platform/ui/TabRows.h"

#include <algorithm>

namespace ds {

std::vector<TTabPlace> FlowTabRows(const std::vector<int>& widths, int available, int active, int& rows) {
  std::vector<TTabPlace> places(widths.size());
  // Rows in reading order: tabs 0.. go into the first row.
  std::vector<std::vector<int>> flow;
  int used = 0;
  for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
    if (flow.empty() || (used + widths[i] > available && !flow.back().empty())) {
      flow.emplace_back();
      used = 0;
    }
    flow.back().push_back(i);
    used += widths[i];
  }
  rows = static_cast<int>(flow.size());
  int activeRow = 0;
  for (int r = 0; r < rows; ++r)
    if (std::find(flow[r].begin(), flow[r].end(), active) != flow[r].end()) activeRow = r;

  for (int r = 0; r < rows; ++r) {
    const std::vector<int>& row = flow[r];
    // The active row at the bottom; the rows after it above it, then the ones before it,
    // each keeping its turn, as multi-row tabs cycle.
    const int shown = rows - 1 - ((r - activeRow + rows) % rows);
    int natural = 0;
    for (int tab : row) natural += widths[tab];
    const int spare = rows > 1 ? std::max(0, available - natural) : 0;
    int left = 0;
    for (size_t k = 0; k < row.size(); ++k) {
      // The spare pixels shared out, the remainder going to the first tabs.
      const int extra = spare / static_cast<int>(row.size()) +
                        (static_cast<int>(k) < spare % static_cast<int>(row.size()) ? 1 : 0);
      const int width = widths[row[k]] + extra;
      places[row[k]] = TTabPlace{row[k], shown, left, width};
      left += width;
    }
  }
  return places;
}

}  // namespace ds
