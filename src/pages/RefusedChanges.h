#pragma once
// What the server refused in one press of an apply button, for one message to the user.
#include <string>

namespace ds {

class TClientDataSet;

/// Applies client datasets one after the other, counting the changes the server refuses and
/// keeping the first reason. A refused change goes on to the dataset's own reconcile handler
/// when it has one, else it is skipped and stays in the change log.
class TRefusedChanges {
 public:
  /// Sends the dataset's changes (no error limit), counting the refused ones.
  void Apply(TClientDataSet& dataSet);
  /// Changes refused so far.
  int Count() const { return FCount; }
  /// The reason of the first refused change; empty when none was refused.
  const std::string& FirstReason() const { return FFirstReason; }
  /// The message naming how many changes were refused and the first reason.
  std::string Message() const;

 private:
  int FCount = 0;
  std::string FFirstReason;
};

}  // namespace ds
