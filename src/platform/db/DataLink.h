#pragma once

namespace ds {

class TDataSet;
class TDataSource;
class TField;

/// A follower of a data source: data-aware controls and master-detail links derive from it
/// and override the notifications they care about. Notifications are per operation, never
/// per row: opening a million rows is one ActiveChanged.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  /// Links to a data source (null unlinks); the source must outlive the link or unlink it.
  void SetDataSource(TDataSource* source);
  /// The linked data source, or null.
  TDataSource* DataSource() const { return FDataSource; }
  /// The data source's dataset, or null.
  TDataSet* DataSet() const;
  /// True while the linked dataset exists and is open.
  bool Active() const;

  /// The dataset opened or closed (also when the data source changes its dataset).
  virtual void ActiveChanged() {}
  /// Rows were added, removed, reloaded or reordered: redraw everything.
  virtual void DataSetChanged() {}
  /// The current record moved by some distance (0 when unknown); rows unchanged.
  virtual void DataSetScrolled(int /*distance*/) {}
  /// A value of the current record changed: one field, or the whole record when field is null.
  virtual void RecordChanged(TField* /*field*/) {}
  /// The state changed between browse, edit and insert.
  virtual void EditingChanged() {}
  /// The field list or field settings changed.
  virtual void LayoutChanged() {}
  /// Before a post: a control with a pending edit writes it into its field now.
  virtual void UpdateData() {}
  /// The control that shows this field should take the focus (e.g. a required field).
  virtual void FocusControl(TField* /*field*/) {}

 private:
  friend class TDataSource;
  TDataSource* FDataSource = nullptr;
};

}  // namespace ds
