#pragma once
// The parameters of a prepared command: inputs in declaration order, then the return value.
#include <memory>
#include <vector>

#include "platform/dbx/DBXParameter.h"

namespace ds {

class TDBXParameterList {
 public:
  TDBXParameterList() = default;
  TDBXParameterList(const TDBXParameterList&) = delete;
  TDBXParameterList& operator=(const TDBXParameterList&) = delete;

  /// The number of parameters.
  int Count() const { return static_cast<int>(FParameters.size()); }
  /// The parameter at ordinal (from 0); TDBXError when out of range.
  TDBXParameter& Parameter(int ordinal);
  const TDBXParameter& Parameter(int ordinal) const;
  TDBXParameter& operator[](int ordinal) { return Parameter(ordinal); }
  /// Appends a parameter; its ordinal becomes its position.
  TDBXParameter& Add(std::unique_ptr<TDBXParameter> parameter);
  /// Frees every parameter and its value.
  void Clear() { FParameters.clear(); }

 private:
  std::vector<std::unique_ptr<TDBXParameter>> FParameters;
};

}  // namespace ds
