/*
 * Builds format settings from a QLocale: the decimal separator is copied, and the date and time
 * patterns are adjusted once and then kept inside the two formatting callbacks. Both adjustments
 * go through OutsideQuotes, so literal words in a pattern survive.
 */
#include "platform/ui/LocaleFormatSettings.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <utility>

namespace ds {

namespace {

// Quoted literal text is kept as it is; only the pattern letters are rewritten.
QString OutsideQuotes(const QString& format, const std::function<QString(QString)>& rewrite) {
  // Unquoted text gathers in plain and is rewritten as one piece when a quote opens or the pattern
  // ends, so a run of letters reaches the rewrite whole.
  QString out;
  QString plain;
  bool quoted = false;
  for (QChar c : format) {
    if (c == QLatin1Char('\'')) {
      if (!quoted) out += rewrite(std::exchange(plain, QString()));
      quoted = !quoted;
      out += c;
    } else if (quoted) {
      out += c;
    } else {
      plain += c;
    }
  }
  return out + rewrite(plain);
}

QString FourDigitYears(const QString& format) {
  // A whole run of y is one match: "dd.MM.yy" becomes "dd.MM.yyyy", and "yyyy" stays as it is.
  static const QRegularExpression years(QStringLiteral("y+"));
  return OutsideQuotes(format, [](QString part) { return part.replace(years, QStringLiteral("yyyy")); });
}

QString WithoutTimeZone(const QString& format) {
  static const QRegularExpression zone(QStringLiteral("\\s*t+"));
  // "HH:mm:ss t" becomes "HH:mm:ss"; trimming drops the space left when the zone comes first.
  return OutsideQuotes(format, [](QString part) { return part.remove(zone); }).trimmed();
}

}  // namespace

TFormatSettings LocaleFormatSettings(const QLocale& locale) {
  TFormatSettings settings;
  const QString point = locale.decimalPoint();
  // A separator that is longer than one character or not ASCII leaves the default in place.
  if (point.size() == 1 && point.at(0).unicode() < 0x80) settings.DecimalSeparator = point.at(0).toLatin1();
  const QString date = FourDigitYears(locale.dateFormat(QLocale::ShortFormat));
  const QString time = WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
  // Captured by value, because the callbacks outlive the locale parameter.
  settings.FormatDate = [locale, date](int year, int month, int day) {
    return locale.toString(QDate(year, month, day), date).toStdString();
  };
  settings.FormatTime = [locale, time](int hour, int minute, int second) {
    return locale.toString(QTime(hour, minute, second), time).toStdString();
  };
  return settings;
}

}  // namespace ds
