#pragma once
#include "platform/db/DataLink.h"

namespace ds {

class TClientDataSet;

/// Follows a detail dataset's master source and tells the detail when the master's current
/// record may have changed.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TClientDataSet& detail) : FDetail(detail) {}
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void EditingChanged() override;

 private:
  TClientDataSet& FDetail;
};

}  // namespace ds
