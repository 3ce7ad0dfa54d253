/*
 * Keeps a line edit and one dataset field in step. Notifications reach the nested link, which
 * calls ShowValue to bring the field's text into the box; typing goes through TextEdited, which
 * starts the edit, and UpdateRecord later stores the text. FModified marks text not yet stored,
 * and FWriting makes ShowValue do nothing while the box itself is changing the dataset.
 */
#include "platform/ui/DBEdit.h"

#include <QKeyEvent>

#include "platform/db/DataLink.h"
#include "platform/db/DataSet.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/NumberCharsValidator.h"

namespace ds {

// Follows the data source on behalf of the edit box.
class TDBEdit::TLink : public TDataLink {
 public:
  explicit TLink(TDBEdit& edit) : FEdit(edit) {}
  void ActiveChanged() override { FEdit.ShowValue(); }
  void DataSetChanged() override { FEdit.ShowValue(); }
  void DataSetScrolled(int) override { FEdit.ShowValue(); }
  void LayoutChanged() override { FEdit.ShowValue(); }
  void RecordChanged(TField* field) override {
    // A null field also reloads the box; a change naming another field leaves it, and any unsaved
    // typing, alone.
    if (!field || field == FEdit.Field()) FEdit.ShowValue();
  }
  void EditingChanged() override {
    // Back in browse: a cancel must show the stored value again.
    if (DataSet() && DataSet()->State() == TDataSetState::dsBrowse) FEdit.ShowValue();
  }
  void UpdateData() override { FEdit.UpdateRecord(); }
  void FocusControl(TField* field) override {
    if (field && field == FEdit.Field()) FEdit.setFocus();
  }

 private:
  TDBEdit& FEdit;
};

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), FLink(std::make_unique<TLink>(*this)) {
  connect(this, &QLineEdit::textEdited, this, [this] { TApplication::Guard([this] { TextEdited(); }); });
  connect(this, &QLineEdit::editingFinished, this, [this] { EditingFinished(); });
  ShowValue();
}

TDBEdit::~TDBEdit() = default;

void TDBEdit::SetDataSource(TDataSource* source) {
  FLink->SetDataSource(source);
  ShowValue();
}

TDataSource* TDBEdit::DataSource() const { return FLink->DataSource(); }

void TDBEdit::SetDataField(std::string fieldName) {
  FDataField = std::move(fieldName);
  ShowValue();
}

// Looked up by name on each call, so the box keeps no field pointer past a close of the dataset.
TField* TDBEdit::Field() const {
  TDataSet* dataSet = FLink->DataSet();
  if (!dataSet || !dataSet->Active() || FDataField.empty()) return nullptr;
  return dataSet->FindField(FDataField);
}

void TDBEdit::ShowValue() {
  if (FWriting) return;
  TField* field = Field();
  setText(field ? QString::fromStdString(field->DisplayText()) : QString());
  FModified = false;
  setReadOnly(!field || field->ReadOnly());
  // A string field takes no more characters than it can store.
  const bool sized = field && field->Size() > 0 &&
                     (field->DataType() == ftString || field->DataType() == ftWideString);
  // A string field of size 20 gives 20; a field of another type, or without a size, gets 32767,
  // QLineEdit's own default.
  setMaxLength(sized ? field->Size() : 32767);
  FitValidator(field);
}

void TDBEdit::FitValidator(TField* field) {
  const auto kind = field ? TNumberCharsValidator::KindOf(field->DataType()) : std::nullopt;
  const QChar separator = QChar::fromLatin1(TFormatSettings::Default().DecimalSeparator);
  if (!kind) {
    setValidator(nullptr);
    FValidator.reset();
  } else if (!FValidator || FValidator->Kind() != *kind || FValidator->DecimalSeparator() != separator) {
    FValidator = std::make_unique<TNumberCharsValidator>(*kind, separator);
    setValidator(FValidator.get());
  }
}

void TDBEdit::TextEdited() {
  TField* field = Field();
  if (!field) return;
  TDataSet* dataSet = field->DataSet();
  FModified = true;
  if (dataSet->State() != TDataSetState::dsBrowse) return;
  // Starting the edit notifies this box; the typed text must survive that.
  const QString typed = text();
  const int cursor = cursorPosition();
  FWriting = true;
  try {
    dataSet->Edit();
  } catch (...) {
    // Cleared before ShowValue, which would otherwise return at once and leave the refused text in
    // the box.
    FWriting = false;
    ShowValue();
    throw;
  }
  FWriting = false;
  if (text() != typed) {
    setText(typed);
    // setText leaves the cursor at the end, so its old position is put back.
    setCursorPosition(cursor);
  }
}

void TDBEdit::UpdateRecord() {
  TField* field = Field();
  if (!FModified || !field) return;
  FWriting = true;
  try {
    field->SetAsString(text().toStdString());
  } catch (...) {
    // FModified stays set when the field rejects the text, so a later call tries it again.
    FWriting = false;
    throw;
  }
  FWriting = false;
  FModified = false;
}

void TDBEdit::EditingFinished() {
  try {
    UpdateRecord();
  } catch (...) {
    TApplication::HandleException(std::current_exception());
    // The bad text stays, and so does the focus, for the user to mend it.
    setFocus();
    selectAll();
  }
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  // With unsaved text, Esc is used up here and ShowValue clears FModified; a second Esc finds the
  // flag down and reaches QLineEdit.
  if (event->key() == Qt::Key_Escape && FModified) {
    ShowValue();
    selectAll();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace ds
