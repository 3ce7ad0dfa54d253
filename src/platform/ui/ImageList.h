#pragma once
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <vector>

namespace ds {

/// A list of pictures of one size, picked by index.
class TImageList {
 public:
  /// A list whose pictures are width × height pixels.
  TImageList(int width, int height);
  /// The size of every picture.
  QSize Size() const { return FSize; }
  /// Number of pictures.
  int Count() const { return static_cast<int>(FPixmaps.size()); }
  /// Appends a picture, scaled to the list's size if it has another; returns its index.
  int Add(const QPixmap& pixmap);
  /// Appends the icon's picture at the list's size; returns its index.
  int Add(const QIcon& icon);
  /// The picture at index, or a null pixmap when index is out of range.
  QPixmap Pixmap(int index) const;
  /// The picture at index as an icon, or a null icon when index is out of range.
  QIcon Icon(int index) const;

 private:
  QSize FSize;
  std::vector<QPixmap> FPixmaps;
};

}  // namespace ds
