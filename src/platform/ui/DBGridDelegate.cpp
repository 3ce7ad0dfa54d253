/*
 * Builds the grid's cell editors: the base class makes the widget, and a number filter is added
 * when it is a line edit and the column's field is of a number type. The decimal separator is read
 * anew for each such editor.
 */
#include "platform/ui/DBGridDelegate.h"

#include <QLineEdit>

#include "platform/db/Field.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/DBGridModel.h"
#include "platform/ui/NumberCharsValidator.h"

namespace ds {

TDBGridDelegate::TDBGridDelegate(const TDBGridModel& model, QObject* parent)
    : QStyledItemDelegate(parent), FModel(model) {}

QWidget* TDBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  const TField* field = FModel.ColumnField(index.column());
  // Without a field, as for an unknown column name, kind stays empty and no filter is added.
  const auto kind = field ? TNumberCharsValidator::KindOf(field->DataType()) : std::nullopt;
  if (auto* line = qobject_cast<QLineEdit*>(editor); line && kind) {
    // The editor owns its filter; both go when the view closes the editor.
    const QChar separator = QChar::fromLatin1(TFormatSettings::Default().DecimalSeparator);
    line->setValidator(new TNumberCharsValidator(*kind, separator, line));
  }
  return editor;
}

}  // namespace ds
