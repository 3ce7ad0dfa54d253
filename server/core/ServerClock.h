#pragma once
#include <functional>
#include <string>

#include "platform/sys/FormatSettings.h"

namespace ds::server {

/// The local time now as a TDateTime.
TDateTime LocalNow();
/// A clock: the fixed time in text ("YYYY-MM-DD HH:MM:SS" or with a 'T') when given, else
/// LocalNow. Raises EConvertError for text of another form.
std::function<TDateTime()> MakeServerClock(const std::string& fixedText);

}  // namespace ds::server
