#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/db/DataLink.h"
#include "platform/db/DataSetState.h"

namespace ds {

class TDataSet;
class TField;

/// Connects data-aware controls (their data links) to a dataset and passes the dataset's
/// notifications on to them.
class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  /// Component name.
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  /// The dataset shown (borrowed), or null.
  TDataSet* DataSet() const { return FDataSet; }
  /// Points at another dataset (or none); linked controls get ActiveChanged.
  void SetDataSet(TDataSet* dataSet);
  /// The dataset's state; inactive without a dataset.
  /// The dataset's state; inactive without a dataset.
  TDataSetState State() const;

  /// Called after any data change of the current record or the rows (field null: whole record).
  std::function<void(TDataSource& sender, TField* field)> OnDataChange;
  /// Called after the dataset's state changed.
  std::function<void(TDataSource& sender)> OnStateChange;

  /// The links following this source (borrowed).
  const std::vector<TDataLink*>& DataLinks() const { return FLinks; }

 private:
  friend class TDataLink;
  friend class TDataSet;
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  template <typename F>
  void ForEachLink(F&& f);
  // Called by the dataset.
  void NotifyActiveChanged();
  void NotifyDataSetChanged();
  void NotifyScrolled(int distance);
  void NotifyRecordChanged(TField* field);
  void NotifyEditingChanged();
  void NotifyLayoutChanged();
  void NotifyUpdateData();
  void NotifyFocusControl(TField* field);
  void DataSetDestroyed();

  std::string FName;
  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FLinks;
};

}  // namespace ds
