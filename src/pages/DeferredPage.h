#pragma once
// A page of the main window whose controls can wait until they are first needed, so that
// start-up builds only the pages' frames before the login dialog shows.
#include <QWidget>
#include <memory>

namespace ds {

/// A page built from its form at once, or, when made while a TDeferredPage::TLater lives,
/// at the first use of its form, EnsureBuilt, or its first show once its window is on
/// screen, whichever comes first. A window that shows such a page with itself builds it.
class TDeferredPage : public QWidget {
  Q_OBJECT

 public:
  /// While one lives, pages made on this thread leave their controls for later.
  class TLater {
   public:
    TLater();
    ~TLater();
    TLater(const TLater&) = delete;
    TLater& operator=(const TLater&) = delete;
  };

  /// The page's form: every use of it builds the page first.
  template <class TUi>
  class TForm {
   public:
    explicit TForm(TDeferredPage& page) : FPage(page), FUi(std::make_unique<TUi>()) {}
    TUi* operator->() const {
      FPage.EnsureBuilt();
      return FUi.get();
    }

   private:
    TDeferredPage& FPage;
    std::unique_ptr<TUi> FUi;
  };

  /// True once the page's controls are there.
  bool Built() const { return FBuilt; }
  /// Builds the page's controls now unless they are there.
  void EnsureBuilt();

 protected:
  explicit TDeferredPage(QWidget* parent);
  /// Called last by each page's constructor: builds now unless a TLater lives.
  void BuildUnlessLater();
  /// Makes the page's controls from its form and links them (runs once).
  virtual void Build() = 0;
  bool event(QEvent* event) override;

 private:
  bool WindowOnScreen() const;

  bool FBuilt = false;
  bool FLater = false;
};

}  // namespace ds
