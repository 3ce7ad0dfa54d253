/*
 * Holds the Execute defaults, which throw, and a plain, non-atomic reference count; Release
 * returns a local copy because the object may already be deleted.
 */
#include "DBXCallback.h"

#include "platform/sys/Exceptions.h"

namespace ds {

TJSONValuePtr TDBXCallback::Execute(const TJSONValue*) { throw EAbstractError("Abstract Error"); }

TObjectPtr TDBXCallback::Execute(TObject*) {
  throw EAbstractError("Abstract Error");
}

int TDBXCallback::AddRef() { return ++FRefCount; }

int TDBXCallback::Release() {
  int count = --FRefCount;
  if (count <= 0) delete this;
  return count;
}

}  // namespace ds
