#pragma once
// The tabs of a page control on as many rows as they need, drawn with the style's own tab
// shapes, so every caption shows whole. Tabs can be hidden: a hidden tab takes no place and
// neither the mouse nor the keys can select it.
#include <QString>
#include <QWidget>
#include <vector>

#include "platform/ui/TabRows.h"

class QStyleOptionTab;

namespace ds {

class TMultiRowTabBar : public QWidget {
  Q_OBJECT

 public:
  explicit TMultiRowTabBar(QWidget* parent = nullptr);

  /// Adds a visible tab at the end; returns its index.
  int AddTab(const QString& text);
  /// Number of tabs, hidden ones included.
  int Count() const { return static_cast<int>(FTabs.size()); }
  QString TabText(int index) const;
  void SetTabText(int index, const QString& text);
  bool IsTabVisible(int index) const;
  void SetTabVisible(int index, bool visible);
  /// The selected tab, or -1.
  int CurrentIndex() const { return FCurrent; }
  /// Selects a tab (a hidden one too: only the user is kept from it) and lays the rows out
  /// again so its row is next to the page.
  void SetCurrentIndex(int index);

  /// The visible tab after (step 1) or before (step -1) the current one, going round; the
  /// current one when there is no other.
  int NextVisible(int step) const;
  /// Where a visible tab is drawn, in the bar's coordinates; empty for a hidden one.
  QRect TabRect(int index) const;
  /// Number of rows at the current width.
  int RowCount() const {
    LayOutIfDue();
    return FRows;
  }
  /// The height the rows need at this width.
  int HeightForWidth(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  /// The user picked a tab (click, wheel or arrow key); never a hidden one.
  void TabPicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  /// The selected tab shows whether the bar has the focus.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct TTab {
    QString Text;
    bool Visible = true;
    QRect Rect;
  };
  int TabHeight() const;
  int NaturalWidth(int index) const;
  std::vector<TTabPlace> Flow(int width, int& rows) const;
  void Relayout();
  void Invalidate();
  void LayOutIfDue() const;
  int TabAt(const QPoint& pos) const;
  void Pick(int index);
  void InitStyleOption(QStyleOptionTab& option, int index) const;

  std::vector<TTab> FTabs;
  int FCurrent = -1;
  int FHover = -1;
  int FRows = 1;
  bool FLayoutDue = false;
};

}  // namespace ds
