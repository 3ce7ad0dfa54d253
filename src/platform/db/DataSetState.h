#pragma once

namespace ds {

/// What a dataset is doing: closed, browsing, editing the current record, inserting one.
enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

}  // namespace ds
