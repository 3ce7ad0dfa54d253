/*
 * Forwards each free function to whichever dialog service is in use at the moment of the call, so
 * a replaced service takes effect at once.
 */
#include "platform/ui/Dialogs.h"

#include "platform/ui/DialogService.h"

namespace ds {

void ShowMessage(const std::string& text) { DialogService().ShowMessage(text); }

void MessageDlgError(const std::string& text) { DialogService().MessageDlgError(text); }

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultText) {
  return DialogService().InputBox(caption, prompt, defaultText);
}

}  // namespace ds
