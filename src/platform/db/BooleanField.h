#pragma once
#include "platform/db/Field.h"

namespace ds {

/// True/false field.
class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean) {}
};

}  // namespace ds
