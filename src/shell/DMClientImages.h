#pragma once
#include <QObject>

#include "platform/ui/BalloonHint.h"
#include "platform/ui/ImageList.h"

namespace ds {

/// The visual components of the client data container: the image lists of the login boxes
/// and of the balloon hint, and the balloon hint itself.
class TDMClientImages : public QObject {
 public:
  /// Number of pictures in ImageList1.
  static constexpr int SmallImageCount = 11;
  /// Index of the red cross in ImageList1, the login boxes' clear button.
  static constexpr int ClearImageIndex = 6;

  /// Loads the pictures from the application's resources.
  explicit TDMClientImages(QObject* parent = nullptr);

  /// 16 x 16 pictures; picture 6 is a red cross.
  TImageList ImageList1{16, 16};
  /// 32 x 32 pictures of the balloon hint; picture 0 is a house.
  TImageList ILLarte{32, 32};
  /// The balloon hint of the login dialog's OK button, with its pictures from ILLarte.
  TBalloonHint MyBalloonHint;
};

}  // namespace ds
