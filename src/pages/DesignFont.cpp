#include "pages/DesignFont.h"

#include <QFontDatabase>
#include <QWidget>

namespace ds {

namespace {

// Tahoma, else a sans of about its widths (the layouts are measured in Tahoma), else the
// system's sans.
QString FindDesignFamily() {
  // DejaVu Sans Condensed comes closest in widths and line height among the fonts we install.
  for (const char* family : {"Tahoma", "DejaVu Sans Condensed"})
    if (QFontDatabase::hasFamily(QLatin1String(family))) return QLatin1String(family);
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

const QString& DesignFamily() {
  static const QString family = FindDesignFamily();
  return family;
}

void ApplyOne(QWidget* widget) {
  const QVariant pixels = widget->property("fontPixels");
  if (!pixels.isValid()) return;
  widget->setFont(DesignFont(pixels.toInt(), widget->property("fontBold").toBool()));
}

}  // namespace

QFont DesignFont(int pixelHeight, bool bold) {
  QFont font(DesignFamily());
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

void ApplyDesignFonts(QWidget* root) {
  // Parents first, so an explicit child font is set after the one it would inherit.
  ApplyOne(root);
  for (QWidget* child : root->findChildren<QWidget*>()) ApplyOne(child);
}

}  // namespace ds
