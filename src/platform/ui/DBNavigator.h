#pragma once
#include <QWidget>
#include <array>
#include <initializer_list>
#include <memory>

class QToolButton;

namespace ds {

class TDataSource;

/// The buttons of a navigator, left to right.
enum class TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
/// Number of navigator buttons.
inline constexpr int KNavigateBtnCount = 10;

/// A row of buttons that move through and edit a data source's dataset; each button is
/// enabled only when its action makes sense in the dataset's state.
class TDBNavigator : public QWidget {
  Q_OBJECT

 public:
  /// A navigator with all ten buttons, unbound.
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  /// The data source (borrowed; may be null).
  void SetDataSource(TDataSource* source);
  /// The data source, or null.
  TDataSource* DataSource() const;
  /// Shows only the listed buttons.
  void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
  /// Whether a button is shown.
  bool ButtonVisible(TNavigateBtn button) const;
  /// Whether delete asks first (default true).
  void SetConfirmDelete(bool confirm) { FConfirmDelete = confirm; }
  /// Whether delete asks first.
  bool ConfirmDelete() const { return FConfirmDelete; }
  /// The tool button of a navigator button.
  QToolButton* Button(TNavigateBtn button) const;
  /// Runs a button's action as a click does (errors go to the default error display).
  void BtnClick(TNavigateBtn button);

 private:
  class TLink;
  void UpdateButtons();
  void DoAction(TNavigateBtn button);

  std::unique_ptr<TLink> FLink;
  std::array<QToolButton*, KNavigateBtnCount> FButtons{};
  bool FConfirmDelete = true;
};

}  // namespace ds
