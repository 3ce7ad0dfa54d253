#pragma once
#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace ds {

/// Keeps the direct children of a host widget that carry the dynamic property "anchors"
/// (a comma list of left, top, right, bottom) at fixed distances from the anchored edges,
/// measured on the host's design size.
class TAnchorLayout : public QObject {
 public:
  /// Attaches to host (which then owns the layout) and records each anchored child's geometry.
  TAnchorLayout(QWidget* host, QSize designSize);
  /// Lays the anchored children out for the host's current size.
  void Apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TAnchored {
    QWidget* Widget;
    QRect Design;
    bool Left, Top, Right, Bottom;
  };
  QWidget* FHost;
  QSize FDesignSize;
  std::vector<TAnchored> FAnchored;
};

}  // namespace ds
