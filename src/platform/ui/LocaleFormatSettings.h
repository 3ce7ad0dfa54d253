#pragma once
// The user's number, date and time formats taken from Qt's locale data, so a date reads as
// the desktop's locale writes it even where the C library lacks that locale.
#include <QLocale>

#include "platform/sys/FormatSettings.h"

namespace ds {

/// The locale's decimal separator, its short date with the year always in four digits (a
/// two-digit year cannot tell 1927 from 2027), and its long time without the time zone.
TFormatSettings LocaleFormatSettings(const QLocale& locale);

}  // namespace ds
