#pragma once
// Original values of ANSI fields as the client saw them. A client reads ANSI text through the
// code page, so a stored character the code page lacks reaches it as '?' and comes back so
// among the original values of its next change, which then matches no row.
#include <vector>

#include "server/store/ChangeList.h"
#include "server/store/CatalogueStore.h"

namespace ds::server {

/// For each modify and delete whose ANSI "in where" originals may stand for text the code
/// page cannot hold, looks the row up by its key and, where the stored text reads through
/// the code page as the original does, puts the stored text in the original's place; so a
/// row that holds such text can still be updated and deleted.
void ResolveAnsiOriginals(ICatalogueStore& store, const TTableDef& table, TChangeList& changes);
/// Whether ResolveAnsiOriginals may look up the stored row of a change: a modify or delete
/// with an ANSI "in where" original that may stand for other text.
class TAnsiOriginalsTest {
 public:
  explicit TAnsiOriginalsTest(const TTableDef& table);
  bool operator()(const TRowChange& change) const;
  bool operator()(const TChangeView& change) const;

 private:
  const TTableDef& FTable;
  std::vector<int> FFields;
};

}  // namespace ds::server
