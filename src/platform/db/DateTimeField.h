#pragma once
#include "platform/db/Field.h"

namespace ds {

/// Date and time field.
class TDateTimeField : public TField {
 public:
  TDateTimeField() : TField(ftDateTime) {}
};

/// Date-only field.
class TDateField : public TField {
 public:
  TDateField() : TField(ftDate) {}
};

/// Time-only field.
class TTimeField : public TField {
 public:
  TTimeField() : TField(ftTime) {}
};

}  // namespace ds
