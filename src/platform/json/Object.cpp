#include "Object.h"

#include <typeinfo>

#include "JSONClassRegistry.h"

namespace ds {

std::string TObject::ToString() const { return ClassName(); }

std::string TObject::ClassName() const {
  if (const TJSONClassInfo* info = TJSONClassRegistry::Instance().FindByType(typeid(*this)))
    return info->ClassName();
  return "TObject";
}

}  // namespace ds
