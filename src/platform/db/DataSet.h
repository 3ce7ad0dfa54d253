#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DataSetState.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/sys/Exceptions.h"

namespace ds {

class TDataSource;

/// A table with a cursor: states, navigation, editing and notifications. The rows live in
/// a subclass (TClientDataSet); this class keeps the cursor, the edit buffer and the links.
class TDataSet {
 public:
  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  /// Component name, used in messages ("CDSJobs: Cannot perform ...").
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }

  /// The fields, in order (persistent ones, or created from the structure at open).
  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  /// Number of fields.
  int FieldCount() const { return FFields.Count(); }
  /// The column definitions (structure) of the dataset.
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  const TFieldDefs& FieldDefs() const { return FFieldDefs; }
  /// The field with that name; EDatabaseError "Field '%s' not found" otherwise.
  TField* FieldByName(std::string_view name) const;
  /// The field with that name, or null.
  TField* FindField(std::string_view name) const { return FFields.FindField(name); }

  /// Inactive, browse, edit or insert.
  TDataSetState State() const { return FState; }
  /// True while open.
  bool Active() const { return FState != TDataSetState::dsInactive; }
  /// Opens (true) or closes (false).
  void SetActive(bool active);
  /// Opens; nothing happens when already open.
  void Open();
  /// Closes, cancelling a pending edit; nothing happens when already closed.
  void Close();

  void First();   ///< to the first record
  void Last();    ///< to the last record
  void Next();    ///< one record on; sets Eof at the end
  void Prior();   ///< one record back; sets Bof at the start
  /// Moves by distance records (posting or cancelling a pending edit first); returns the distance moved.
  int MoveBy(int distance);
  /// True after trying to move past the last record (or when empty).
  bool Eof() const { return FEof; }
  /// True after trying to move before the first record (or when empty, or just opened).
  bool Bof() const { return FBof; }
  /// True when there is no record.
  bool IsEmpty() const;
  /// Number of records (visible ones; a record being inserted counts).
  int RecordCount() const;
  /// Position of the current record from 1; 0 when none.
  int RecNo() const;
  /// Moves to the record at a position from 1.
  void SetRecNo(int recNo);

  /// Starts a new record after the last one (insert state).
  void Append();
  /// Starts a new record before the current one (insert state).
  void Insert();
  /// Puts the current record into edit state; an empty dataset starts an insert instead.
  void Edit();
  /// Writes the edit buffer to the record; checks required fields first.
  void Post();
  /// Drops the edit buffer; a cancelled insert leaves no record.
  void Cancel();
  /// Deletes the current record (cancelling an insert instead).
  void Delete();
  /// Reloads the rows from where they came from.
  void Refresh();
  /// Posts a modified pending record, cancels an unmodified one.
  void CheckBrowseMode();
  /// True when the edit buffer holds a change.
  bool Modified() const { return FModified; }

  /// Holds back notifications to linked controls until the matching EnableControls.
  void DisableControls();
  /// Ends a DisableControls; the last one sends one DataSetChanged.
  void EnableControls();
  /// True between DisableControls and EnableControls.
  bool ControlsDisabled() const { return FDisableCount > 0; }

  /// Value of a field at any record (from 1) without moving the cursor: for grids.
  TVariant RecordValue(int recNo, int fieldIndex) const;

  /// Raised when a required field is null at post, after its controls were asked to focus.
  /// Called just before the error is raised; for UI code that wants more than FocusControl.
  std::function<void(TDataSet& dataSet, TField& field)> OnRequiredFieldMissing;
  /// Called after the dataset opened.
  std::function<void(TDataSet&)> AfterOpen;
  /// Called when a new record starts (insert/append); values set here do not count as a change.
  std::function<void(TDataSet&)> OnNewRecord;
  /// Called after the cursor moved to another record.
  std::function<void(TDataSet&)> AfterScroll;

  // Used by TField.
  /// The value of a field at the current record (the edit buffer while editing).
  virtual TVariant GetFieldValue(const TField& field) const;
  /// Writes a field's value into the edit buffer; needs edit or insert state.
  virtual void SetFieldValue(TField& field, const TVariant& value);
  /// The value before the current record's unapplied change.
  virtual TVariant GetFieldOldValue(const TField& field) const;
  /// The changed value; empty when not changed (meaningful in reconciling).
  virtual TVariant GetFieldNewValue(const TField& field) const;
  /// Replaces the changed value (in reconciling).
  virtual void SetFieldNewValue(TField& field, const TVariant& value);
  /// The server's current value; empty when not reported.
  virtual TVariant GetFieldCurValue(const TField& field) const;
  /// Passes a focus request on to the linked controls.
  void FocusControl(TField& field);

  /// Raises the closed-dataset error unless open.
  void CheckActive() const;
  /// Raises the open-dataset error when open.
  void CheckInactive() const;

 protected:
  // Storage, implemented by the subclass. Record indexes are 0-based positions among the
  // visible records.
  /// Loads structure and rows; fields exist afterwards.
  virtual void InternalOpen() = 0;
  /// Drops rows (and fields created at open).
  virtual void InternalClose() = 0;
  /// Number of visible stored records.
  virtual int InternalRecordCount() const = 0;
  /// A stored value.
  virtual TVariant InternalGetValue(int recIndex, int fieldIndex) const = 0;
  /// Old value of a stored record.
  virtual TVariant InternalGetOldValue(int recIndex, int fieldIndex) const;
  /// Stores a new record at position (insert) or over recIndex (edit); returns its new index.
  virtual int InternalPost(bool inserting, int recIndex, const std::vector<TVariant>& values,
                           const std::vector<bool>& changed) = 0;
  /// Deletes a stored record.
  virtual void InternalDelete(int recIndex) = 0;
  /// Reloads rows.
  virtual void InternalRefresh();
  /// Called after the current record changed (scroll, open, post, delete).
  virtual void DoAfterScroll();
  /// Called once the dataset is open and positioned, before AfterOpen.
  virtual void DoAfterOpen() {}
  /// Called when a new record starts, before OnNewRecord.
  virtual void DoOnNewRecord() {}
  /// Writes a value into the edit buffer without marking the record modified.
  void SetBufferValue(int fieldIndex, const TVariant& value);
  /// Called before a change of state away from browse (edit/insert) to check it is allowed.
  virtual void CheckCanModify() const {}
  /// Fetches further rows when the stored ones run out; true when some were added.
  virtual bool InternalFetchMore() { return false; }
  /// Called when a record index near the end of the fetched rows is about to be used.
  virtual void InternalNearEnd(int /*recIndex*/) {}

  /// Sends a notification of every linked source.
  void NotifyDataSetChanged();
  void NotifyActiveChanged();
  void NotifyLayoutChanged();
  /// Sets the current record by index (clamped) and sends a scroll notification.
  void SetCurrent(int recIndex, bool notify = true);
  /// Current record index, -1 when none.
  int CurrentIndex() const { return FCurrent; }
  /// True while fields were created at open (and are dropped at close).
  bool DefaultFields() const { return FDefaultFields; }
  void SetDefaultFields(bool value) { FDefaultFields = value; }
  /// Raises EDatabaseError with "<name>: <message>" when the dataset has a name.
  [[noreturn]] void DatabaseError(const std::string& message) const;

 private:
  friend class TDataSource;
  void AddSource(TDataSource* source);
  void RemoveSource(TDataSource* source);
  template <typename F>
  void ForEachSource(F&& f);
  void SetState(TDataSetState state);
  void StartEditBuffer(bool fromCurrent);
  void CheckRequiredFields();
  void NotifyRecordChanged(TField* field);
  void NotifyScrolled(int distance);

  std::string FName;
  TFields FFields;
  TFieldDefs FFieldDefs;
  TDataSetState FState = TDataSetState::dsInactive;
  int FCurrent = -1;
  bool FEof = true;
  bool FBof = true;
  bool FModified = false;
  bool FDefaultFields = false;
  int FInsertIndex = -1;
  std::vector<TVariant> FBuffer;
  std::vector<bool> FChanged;
  int FDisableCount = 0;
  bool FPendingChange = false;
  bool FActiveAtDisable = false;
  std::vector<TDataSource*> FSources;
};

}  // namespace ds
