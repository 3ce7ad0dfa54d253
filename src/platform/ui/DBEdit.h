#pragma once
#include <QLineEdit>
#include <memory>
#include <string>

namespace ds {

class TDataSource;
class TField;
class TNumberCharsValidator;

/// An edit box bound to one field of a data source: shows the current record's value;
/// typing puts the dataset into edit state, and the text is written into the field when
/// the box is left, Enter is pressed, or the record is posted. A string field's size caps
/// the length of the text; a number field's box refuses, as they are typed, the characters
/// that its field cannot hold.
class TDBEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString dataField READ DataFieldQ WRITE SetDataFieldQ)

 public:
  /// An unbound edit box.
  explicit TDBEdit(QWidget* parent = nullptr);
  ~TDBEdit() override;

  /// The data source (borrowed; may be null).
  void SetDataSource(TDataSource* source);
  /// The data source, or null.
  TDataSource* DataSource() const;
  /// The name of the field shown.
  void SetDataField(std::string fieldName);
  /// The name of the field shown.
  const std::string& DataField() const { return FDataField; }
  /// The field shown, or null (no source, closed dataset, unknown name).
  TField* Field() const;
  /// Writes the typed text into the field if it was changed (conversion errors raise).
  void UpdateRecord();

 protected:
  /// Esc drops what was typed and shows the field's value again.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class TLink;
  QString DataFieldQ() const { return QString::fromStdString(FDataField); }
  void SetDataFieldQ(const QString& name) { SetDataField(name.toStdString()); }
  void ShowValue();
  void FitValidator(TField* field);
  void TextEdited();
  void EditingFinished();

  std::unique_ptr<TLink> FLink;
  std::unique_ptr<TNumberCharsValidator> FValidator;
  std::string FDataField;
  bool FModified = false;
  bool FWriting = false;
};

}  // namespace ds
