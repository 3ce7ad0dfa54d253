#pragma once
// The root of classes whose objects travel as JSON transfer forms.
#include <memory>
#include <string>

namespace ds {

/// Root class of transfer objects: a virtual text conversion and a virtual destructor.
class TObject {
 public:
  virtual ~TObject() = default;
  /// The object's text; the class name unless a class says otherwise.
  virtual std::string ToString() const;
  /// The class name without its module ("TCustomer").
  virtual std::string ClassName() const;
};

using TObjectPtr = std::unique_ptr<TObject>;

}  // namespace ds
