#pragma once
// The customer the server sends as {"type":"Customer.TCustomer","id":n,"fields":{...}}.
#include <cstdint>
#include <string>

#include "BaseObject.h"
#include "MaritalStatus.h"

namespace ds {

/// A customer: name, age and marital status; a new one is "", 0, msMarried.
class TCustomer : public TBaseObject {
 public:
  /// The module-qualified class name of the transfer form.
  static constexpr const char* kQualifiedName = "Customer.TCustomer";

  const std::string& Name() const { return FName; }                ///< FName
  void SetName(std::string value) { FName = std::move(value); }    ///< sets FName
  int32_t Age() const { return FAge; }                             ///< FAge
  void SetAge(int32_t value) { FAge = value; }                     ///< sets FAge
  TMaritalStatus MaritalStatus() const { return FMaritalStatus; }  ///< FMaritalStatus
  void SetMaritalStatus(TMaritalStatus value) { FMaritalStatus = value; }  ///< sets it

  /// The name, " - Age: " and the age in decimal; the marital status is not shown.
  std::string ToString() const override;
  /// Makes the class known to the JSON marshaller and unmarshaller (once; thread-safe).
  static void RegisterJSONClass();

 private:
  std::string FName;
  int32_t FAge = 0;
  TMaritalStatus FMaritalStatus = msMarried;
};

}  // namespace ds
