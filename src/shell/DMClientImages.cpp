#include "shell/DMClientImages.h"

#include <QPixmap>

#include "platform/sys/Exceptions.h"

// The resources live in a static library: register them explicitly.
static void InitClientImages() { Q_INIT_RESOURCE(ClientImages); }

namespace ds {

namespace {

QPixmap LoadPicture(const QString& path) {
  QPixmap pixmap(path);
  if (pixmap.isNull()) throw Exception("Picture " + path.toStdString() + " is missing");
  return pixmap;
}

}  // namespace

TDMClientImages::TDMClientImages(QObject* parent) : QObject(parent) {
  InitClientImages();
  for (int i = 0; i < SmallImageCount; ++i)
    ImageList1.Add(LoadPicture(QStringLiteral(":/images/img%1.png").arg(i, 2, 10, QLatin1Char('0'))));
  ILLarte.Add(LoadPicture(QStringLiteral(":/images/house32.png")));
  MyBalloonHint.SetImages(&ILLarte);
}

}  // namespace ds
