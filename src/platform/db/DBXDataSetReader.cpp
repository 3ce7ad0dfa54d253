/*
 * Loads a reader's rows into a client dataset by wrapping the reader in a borrowed packet,
 * rewriting the field definitions from the packet's columns, and appending the packet to the newly
 * created dataset.
 */
#include "platform/db/DBXDataSetReader.h"

#include "platform/db/ClientDataSet.h"
#include "platform/db/DBXReaderPacket.h"
#include "platform/db/NameCompare.h"
#include "platform/sys/StrUtils.h"

namespace ds {

void TDBXDataSetReader::CopyReaderToClientDataSet(TDBXReader& reader, TClientDataSet& clientDataSet) {
  TDBXReaderPacket packet(TOwnedOrBorrowed<TDBXReader>::Borrow(&reader));
  const std::vector<TColumnMeta>& columns = packet.Columns();
  TFieldDefs& defs = clientDataSet.FieldDefs();
  // All checks run before Close, so a mismatch throws while the dataset is still untouched. With 3
  // definitions and 2 columns, i = 2 throws.
  for (int i = 0; i < defs.Count(); ++i) {
    if (static_cast<size_t>(i) >= columns.size()) {
      throw EDatabaseError(FormatS("Field definition '%s' has no column in the reader", {defs[i].Name}));
    }
    if (!SameName(defs[i].Name, columns[static_cast<size_t>(i)].Name)) {
      throw EDatabaseError(FormatS("Field definition '%s' does not match the reader's column '%s'",
                                   {defs[i].Name, columns[static_cast<size_t>(i)].Name}));
    }
  }
  clientDataSet.Close();
  for (size_t i = 0; i < columns.size(); ++i) {
    const TColumnMeta& c = columns[i];
    TFieldDef def{c.Name, c.DataType, c.Size, false, c.ProviderFlags};
    // With 2 definitions and 5 columns, columns 0 and 1 overwrite and 2 to 4 are added.
    if (i < static_cast<size_t>(defs.Count())) {
      defs[static_cast<int>(i)] = def;
    } else {
      defs.Add(def);
    }
  }
  clientDataSet.CreateDataSet();
  clientDataSet.AppendPacket(packet);
}

}  // namespace ds
