/*
 * Drives a row of tool buttons that move through and edit the dataset behind a data source. A
 * click goes through BtnClick, which guards DoAction, and DoAction calls the matching dataset
 * method. In the other direction, the link turns dataset notifications into UpdateButtons, which
 * works out the enabled states afresh from the dataset instead of tracking changes. The look
 * table, the button array and the enum share one order, so an enum value indexes both arrays.
 */
#include "platform/ui/DBNavigator.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QToolButton>

#include "platform/db/DataLink.h"
#include "platform/db/DataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"

namespace ds {
namespace {

struct TButtonLook {
  const char* Name;
  const char* Glyph;
  const char* Hint;
};

// Rows must stay in the order of TNavigateBtn, since the constructor picks them by number:
// nbDelete has the value 5 and takes the sixth row. The array bound is fixed, so a forgotten row
// would compile and leave null strings at the end.
constexpr TButtonLook KLooks[KNavigateBtnCount] = {
    {"nbFirst", "|\u25C0", "First record"},   {"nbPrior", "\u25C0", "Prior record"},
    {"nbNext", "\u25B6", "Next record"},      {"nbLast", "\u25B6|", "Last record"},
    {"nbInsert", "+", "Insert record"},       {"nbDelete", "\u2212", "Delete record"},
    {"nbEdit", "\u25B2", "Edit record"},      {"nbPost", "\u2714", "Post edit"},
    {"nbCancel", "\u2716", "Cancel edit"},    {"nbRefresh", "\u21BB", "Refresh data"},
};

int Slot(TNavigateBtn button) { return static_cast<int>(button); }

}  // namespace

// Follows the data source on behalf of the navigator.
class TDBNavigator::TLink : public TDataLink {
 public:
  explicit TLink(TDBNavigator& navigator) : FNavigator(navigator) {}
  void ActiveChanged() override { FNavigator.UpdateButtons(); }
  void DataSetChanged() override { FNavigator.UpdateButtons(); }
  void DataSetScrolled(int) override {
    FNavigator.UpdateButtons();
    // First/Last settle Bof/Eof only after the scroll notification; look again once the
    // move is complete.
    QMetaObject::invokeMethod(&FNavigator, [n = &FNavigator] { n->UpdateButtons(); }, Qt::QueuedConnection);
  }
  void EditingChanged() override { FNavigator.UpdateButtons(); }
  void RecordChanged(TField*) override { FNavigator.UpdateButtons(); }

 private:
  TDBNavigator& FNavigator;
};

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), FLink(std::make_unique<TLink>(*this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < KNavigateBtnCount; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(KLooks[i].Name);
    button->setText(QString::fromUtf8(KLooks[i].Glyph));
    button->setToolTip(KLooks[i].Hint);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A click leaves the keyboard focus in the control being edited, and the Tab key passes the
    // buttons by.
    button->setFocusPolicy(Qt::NoFocus);
    const auto which = static_cast<TNavigateBtn>(i);
    connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    layout->addWidget(button);
    FButtons[static_cast<size_t>(i)] = button;
  }
  // Must come after the loop, because it dereferences all ten entries of FButtons. Without a
  // dataset it disables them all.
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::SetDataSource(TDataSource* source) {
  FLink->SetDataSource(source);
  UpdateButtons();
}

TDataSource* TDBNavigator::DataSource() const { return FLink->DataSource(); }

void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons) {
  // Hiding everything first makes the list the whole truth: an empty list hides all buttons and a
  // duplicate does no harm. The order of the list does not matter, as the layout keeps the enum's
  // order.
  for (QToolButton* button : FButtons) button->setVisible(false);
  for (TNavigateBtn button : buttons) Button(button)->setVisible(true);
}

// Asks isHidden rather than isVisible, which would be false for every button while the navigator's
// window is not yet shown.
bool TDBNavigator::ButtonVisible(TNavigateBtn button) const { return !Button(button)->isHidden(); }

QToolButton* TDBNavigator::Button(TNavigateBtn button) const {
  return FButtons[static_cast<size_t>(Slot(button))];
}

void TDBNavigator::UpdateButtons() {
  TDataSet* dataSet = FLink->DataSet();
  // Every flag below builds on this one, so a missing or closed dataset disables the whole row.
  const bool active = dataSet && dataSet->Active();
  const bool editing = active && (dataSet->State() == TDataSetState::dsEdit ||
                                  dataSet->State() == TDataSetState::dsInsert);
  // By position rather than Bof alone, which a post leaves as the last move set it; Eof
  // still counts so that rows yet to be fetched can be reached.
  const bool up = active && dataSet->RecNo() > 1;
  // With 5 records, record 2 gives up and down. On record 5 down stays true until Eof is set.
  const bool down = active && (dataSet->RecNo() < dataSet->RecordCount() || !dataSet->Eof());
  const bool hasRecord = active && !dataSet->IsEmpty();
  auto set = [this](TNavigateBtn button, bool enabled) { Button(button)->setEnabled(enabled); };
  set(TNavigateBtn::nbFirst, up);
  set(TNavigateBtn::nbPrior, up);
  set(TNavigateBtn::nbNext, down);
  set(TNavigateBtn::nbLast, down);
  set(TNavigateBtn::nbInsert, active);
  set(TNavigateBtn::nbDelete, hasRecord);
  set(TNavigateBtn::nbEdit, hasRecord && !editing);
  set(TNavigateBtn::nbPost, editing);
  set(TNavigateBtn::nbCancel, editing);
  set(TNavigateBtn::nbRefresh, active && !editing);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  TApplication::Guard([this, button] { DoAction(button); });
}

// Does not look at the enabled states, so a BtnClick made from code reaches the dataset even when
// the button is greyed out.
void TDBNavigator::DoAction(TNavigateBtn button) {
  TDataSet* dataSet = FLink->DataSet();
  if (!dataSet) return;
  switch (button) {
    case TNavigateBtn::nbFirst: dataSet->First(); break;
    case TNavigateBtn::nbPrior: dataSet->Prior(); break;
    case TNavigateBtn::nbNext: dataSet->Next(); break;
    case TNavigateBtn::nbLast: dataSet->Last(); break;
    case TNavigateBtn::nbInsert: dataSet->Insert(); break;
    case TNavigateBtn::nbDelete:
      // The dialog is asked only when confirmation is on; answering No skips the delete but still
      // refreshes the buttons below.
      if (!FConfirmDelete || DialogService().ConfirmDelete("Delete record?")) dataSet->Delete();
      break;
    case TNavigateBtn::nbEdit: dataSet->Edit(); break;
    case TNavigateBtn::nbPost: dataSet->Post(); break;
    case TNavigateBtn::nbCancel: dataSet->Cancel(); break;
    case TNavigateBtn::nbRefresh: dataSet->Refresh(); break;
  }
  // Bof/Eof change without a notification when a move hits an end.
  UpdateButtons();
}

}  // namespace ds
