#pragma once
#include "platform/db/Field.h"

namespace ds {

/// Double-precision number field.
class TFloatField : public TField {
 public:
  TFloatField() : TField(ftFloat) {}
};

}  // namespace ds
