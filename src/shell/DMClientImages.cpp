#include "shell/DMClientImages.h"

// The resources live in a static library: register them explicitly.
static void InitClientImages() { Q_INIT_RESOURCE(ClientImages); }

namespace ds {

TDMClientImages::TDMClientImages(QObject* parent) : QObject(parent) {
  InitClientImages();
  // Only the cross and the house are ever shown; each picture is read when first shown.
  for (int i = 0; i < SmallImageCount; ++i)
    ImageList1.AddFile(QStringLiteral(":/images/img%1.png").arg(i, 2, 10, QLatin1Char('0')));
  ILLarte.AddFile(QStringLiteral(":/images/house32.png"));
  MyBalloonHint.SetImages(&ILLarte);
}

}  // namespace ds
