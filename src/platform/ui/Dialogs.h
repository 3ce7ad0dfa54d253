#pragma once
// The platform's message and input boxes, shown through the dialog service.
#include <string>

namespace ds {

/// A modal message box with an OK button.
void ShowMessage(const std::string& text);
/// The standard error dialog: the text unchanged, an error icon, one OK button.
void MessageDlgError(const std::string& text);
/// A modal box with an edit field; the edited text on OK, defaultText when cancelled.
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultText);

}  // namespace ds
