/*
 * Keeps one process-wide pointer to the dialog service in use, falling back to a Qt service built
 * on first need while the pointer is null.
 */
#include "platform/ui/DialogService.h"

#include "platform/ui/QtDialogService.h"

namespace ds {
namespace {

IDialogService* GCurrent = nullptr;

IDialogService& QtService() {
  static TQtDialogService service;
  return service;
}

}  // namespace

IDialogService& DialogService() { return GCurrent ? *GCurrent : QtService(); }

void SetDialogService(IDialogService* service) { GCurrent = service; }

TScopedDialogService::TScopedDialogService(IDialogService& service) : FPrevious(GCurrent) {
  GCurrent = &service;
}

// Scopes must end in reverse order of creation, since each restores what it found.
TScopedDialogService::~TScopedDialogService() { GCurrent = FPrevious; }

}  // namespace ds
