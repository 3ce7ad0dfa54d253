#include "platform/db/MasterDataLink.h"

#include "platform/db/ClientDataSet.h"

namespace ds {

// Any of these may mean another current master record; the detail checks the key itself.
void TMasterDataLink::ActiveChanged() { FDetail.MasterChanged(false); }
void TMasterDataLink::DataSetChanged() { FDetail.MasterChanged(false); }
void TMasterDataLink::DataSetScrolled(int) { FDetail.MasterChanged(false); }
void TMasterDataLink::EditingChanged() { FDetail.MasterChanged(false); }

}  // namespace ds
