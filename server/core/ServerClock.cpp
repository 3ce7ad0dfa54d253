#include "server/core/ServerClock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/sys/Exceptions.h"

namespace ds::server {

TDateTime LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // The local time of a second is worked out once per thread (the time zone's rules are
  // read once per process anyway): calls come many a second.
  thread_local std::time_t second = -1;
  thread_local std::tm tm{};
  if (t != second) {
    localtime_r(&t, &tm);
    second = t;
  }
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                        static_cast<int>(ms));
}

std::function<TDateTime()> MakeServerClock(const std::string& fixedText) {
  if (fixedText.empty()) return LocalNow;
  int y, mo, d, h, mi, s;
  char sep;
  char rest;
  if (std::sscanf(fixedText.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &y, &mo, &d, &sep, &h, &mi, &s, &rest) != 7 ||
      (sep != ' ' && sep != 'T') || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 ||
      mi < 0 || s < 0)
    throw EConvertError("'" + fixedText + "' is not a date and time of the form YYYY-MM-DD HH:MM:SS");
  const TDateTime fixed = EncodeDateTime(y, mo, d, h, mi, s, 0);
  return [fixed] { return fixed; };
}

}  // namespace ds::server
