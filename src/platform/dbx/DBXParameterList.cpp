/*
 * Owns the parameters and checks the range on each lookup by ordinal.
 */
#include "DBXParameterList.h"

#include <string>

#include "platform/sys/Exceptions.h"

namespace ds {

TDBXParameter& TDBXParameterList::Parameter(int ordinal) {
  if (ordinal < 0 || ordinal >= Count())
    throw TDBXError("Parameter ordinal " + std::to_string(ordinal) + " is out of range (" +
                    std::to_string(Count()) + " parameters)");
  return *FParameters[static_cast<size_t>(ordinal)];
}

const TDBXParameter& TDBXParameterList::Parameter(int ordinal) const {
  // The cast lets both overloads share one range check; the call changes nothing.
  return const_cast<TDBXParameterList*>(this)->Parameter(ordinal);
}

TDBXParameter& TDBXParameterList::Add(std::unique_ptr<TDBXParameter> parameter) {
  // Growth moves the pointers, not the parameters, so earlier references hold until Clear.
  FParameters.push_back(std::move(parameter));
  return *FParameters.back();
}

}  // namespace ds
