#pragma once
// The grid's cell editor: as the data-aware edit box, a number field's cell refuses, as they
// are typed, the characters its field cannot hold.
#include <QStyledItemDelegate>

namespace ds {

class TDBGridModel;

class TDBGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  /// Cells of model's columns (borrowed; it outlives the delegate).
  explicit TDBGridDelegate(const TDBGridModel& model, QObject* parent = nullptr);

  /// The default line editor, with the number filter of the column's field.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;

 private:
  const TDBGridModel& FModel;
};

}  // namespace ds
