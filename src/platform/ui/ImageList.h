#pragma once
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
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
  /// Appends the picture in a file or resource, read when first asked for (pictures that are
  /// never shown cost nothing at start-up); raises Exception when there is no such file.
  int AddFile(const QString& path);
  /// The picture at index, or a null pixmap when index is out of range (or its file cannot
  /// be read).
  QPixmap Pixmap(int index) const;
  /// The picture at index as an icon, or a null icon when index is out of range.
  QIcon Icon(int index) const;

 private:
  struct TPicture {
    QString Path;            // empty when given as a picture
    mutable QPixmap Pixmap;  // read on first use when Path is set
    mutable bool Loaded = false;
  };
  QSize FSize;
  std::vector<TPicture> FPixmaps;
};

}  // namespace ds
