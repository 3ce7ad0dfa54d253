/*
 * Resolves a data source to its dataset, raising instead of returning null so that callers can use
 * the reference at once.
 */
#include "pages/DataSetOf.h"

#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/sys/Exceptions.h"

namespace ds {

TDataSet& DataSetOf(const TDataSource* source) {
  if (!source || !source->DataSet()) throw EInvalidOperation("The data source has no dataset");
  return *source->DataSet();
}

TClientDataSet& ClientDataSetOf(const TDataSource* source) {
  // DataSetOf has already raised for a missing dataset, so null here means another class.
  auto* clientDataSet = dynamic_cast<TClientDataSet*>(&DataSetOf(source));
  if (!clientDataSet) throw EInvalidCast("Invalid class typecast");
  return *clientDataSet;
}

}  // namespace ds
