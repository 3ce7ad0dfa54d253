#pragma once
// A page control whose tabs wrap onto further rows, so every caption shows whole; the row of
// the selected tab lies next to the page. Pages whose tab is hidden stay in the control but
// no click, wheel or key reaches them. Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDown and Ctrl+PgUp
// go round the visible pages from anywhere inside the control.
#include <QWidget>

class QStackedWidget;

namespace ds {

class TMultiRowTabBar;

class TPageControl : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentChanged)

 public:
  explicit TPageControl(QWidget* parent = nullptr);
  ~TPageControl() override;

  // The names of a Qt tab widget, so form files and callers read the same.
  /// Adds a page with its caption at the end; returns its index.
  int addTab(QWidget* page, const QString& caption);
  int count() const;
  QWidget* widget(int index) const;
  int indexOf(const QWidget* page) const;
  QString tabText(int index) const;
  void setTabText(int index, const QString& caption);
  /// A hidden tab takes no place in the rows and cannot be picked by the user.
  bool isTabVisible(int index) const;
  void setTabVisible(int index, bool visible);
  int currentIndex() const;
  QWidget* currentWidget() const;
  void setCurrentIndex(int index);
  void setCurrentWidget(QWidget* page);

  /// The rows of tabs.
  TMultiRowTabBar& TabBar() const { return *FBar; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void currentChanged(int index);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect PaneRect() const;
  void LayOut();
  void Select(int index);
  // Goes round the visible pages, forward (1) or back (-1).
  void Step(int step);

  TMultiRowTabBar* FBar;
  QStackedWidget* FStack;
};

}  // namespace ds
