#pragma once
#include "platform/db/Field.h"

namespace ds {

/// 32-bit signed integer field.
class TIntegerField : public TField {
 public:
  TIntegerField() : TField(ftInteger) {}
};

/// 16-bit integer field (stored as 32-bit).
class TSmallintField : public TField {
 public:
  TSmallintField() : TField(ftSmallint) {}
};

/// 64-bit integer field.
class TLargeintField : public TField {
 public:
  TLargeintField() : TField(ftLargeint) {}
};

}  // namespace ds
