#pragma once
// Filling the BENCH table with generated rows, for tests and benchmarks only: the server
// never does it, so it is no part of any store role and links into no server.
#include <cstdint>

#include "server/store/Store.h"

namespace ds::server {

/// Replaces the rows of BENCH with that many generated rows, the same values on either store
/// (ID 1 to rows; NAME, AMOUNT, QTY, CREATED and ACTIVE derived from the ID). Raises
/// EInvalidOperation for a store other than the SQLite and the PostgreSQL one.
void GenerateBigTable(TStore& store, int64_t rows);

}  // namespace ds::server
