#pragma once
#include "platform/db/Field.h"

namespace ds {

/// ANSI text field of at most Size characters.
class TStringField : public TField {
 public:
  explicit TStringField(int size = 20) : TField(ftString, size) {}
};

/// Unicode text field of at most Size characters.
class TWideStringField : public TField {
 public:
  explicit TWideStringField(int size = 20) : TField(ftWideString, size) {}
};

}  // namespace ds
