#pragma once

namespace ds {

class TClientDataSet;
class TDataSet;
class TDataSource;

/// The dataset behind a data source; raises EInvalidOperation when there is none.
TDataSet& DataSetOf(const TDataSource* source);
/// The dataset behind a data source as a client dataset; raises EInvalidCast when it is of
/// another kind.
TClientDataSet& ClientDataSetOf(const TDataSource* source);

}  // namespace ds
