#include "platform/ui/ImageList.h"

namespace ds {

TImageList::TImageList(int width, int height) : FSize(width, height) {}

int TImageList::Add(const QPixmap& pixmap) {
  FPixmaps.push_back(pixmap.size() == FSize
                         ? pixmap
                         : pixmap.scaled(FSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return Count() - 1;
}

int TImageList::Add(const QIcon& icon) { return Add(icon.pixmap(FSize)); }

QPixmap TImageList::Pixmap(int index) const {
  if (index < 0 || index >= Count()) return {};
  return FPixmaps[static_cast<size_t>(index)];
}

QIcon TImageList::Icon(int index) const {
  const QPixmap pixmap = Pixmap(index);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

}  // namespace ds
