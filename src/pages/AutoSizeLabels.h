#pragma once

class QWidget;

namespace ds {

/// Widens every single-line label under root to fit its text in its own font (labels size
/// themselves to their captions), keeping its place; a label whose dynamic property
/// "autoSize" is false keeps its design size.
void AutoSizeLabels(QWidget* root);

}  // namespace ds
