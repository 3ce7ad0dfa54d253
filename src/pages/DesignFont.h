#pragma once
#include <QFont>

class QWidget;

namespace ds {

/// Tahoma at the given character height in pixels; a sans of similar widths, or the
/// system's sans, when Tahoma is missing.
QFont DesignFont(int pixelHeight, bool bold = false);

/// Gives every widget under root (root included) that carries the dynamic properties
/// "fontPixels" (and optionally "fontBold") its design font; the others inherit.
void ApplyDesignFonts(QWidget* root);

}  // namespace ds
