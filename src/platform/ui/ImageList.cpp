/*
 * Keeps pictures of one fixed size, some given ready and some named by path and decoded only when
 * Pixmap() first asks for them. Both kinds share one vector whose positions are the indexes handed
 * out, and the Loaded flag tells whether a file still has to be read. Icon() goes through
 * Pixmap(), so it triggers the same read.
 */
#include "platform/ui/ImageList.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "platform/sys/Exceptions.h"

namespace ds {

TImageList::TImageList(int width, int height) : FSize(width, height) {}

int TImageList::Add(const QPixmap& pixmap) {
  TPicture picture;
  // The aspect ratio is not kept: in a 16×16 list a 32×16 picture is squeezed to half its width.
  picture.Pixmap = pixmap.size() == FSize
                       ? pixmap
                       : pixmap.scaled(FSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  picture.Loaded = true;
  FPixmaps.push_back(std::move(picture));
  return Count() - 1;
}

int TImageList::Add(const QIcon& icon) { return Add(icon.pixmap(FSize)); }

int TImageList::AddFile(const QString& path) {
  if (!QFile::exists(path)) throw Exception("Picture " + path.toStdString() + " is missing");
  TPicture picture;
  picture.Path = path;
  FPixmaps.push_back(std::move(picture));
  return Count() - 1;
}

QPixmap TImageList::Pixmap(int index) const {
  if (index < 0 || index >= Count()) return {};
  const TPicture& picture = FPixmaps[static_cast<size_t>(index)];
  if (!picture.Loaded) {
    // Set before reading, so an unreadable file is tried once and afterwards gives the stored null
    // pixmap.
    picture.Loaded = true;
    // Read as its suffix says: probing the content would load every image plugin first.
    QImageReader reader(picture.Path, QFileInfo(picture.Path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    const QPixmap read = QPixmap::fromImage(reader.read());
    picture.Pixmap = read.isNull() || read.size() == FSize
                         ? read
                         : read.scaled(FSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return picture.Pixmap;
}

QIcon TImageList::Icon(int index) const {
  const QPixmap pixmap = Pixmap(index);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

}  // namespace ds
