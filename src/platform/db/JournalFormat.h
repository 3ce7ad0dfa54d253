#pragma once
// What the journal's writer and reader agree on, for their two files alone: the start's
// magic, the record kinds and the value tags.
#include <cstdint>
#include <string_view>

namespace ds::journal {

inline constexpr std::string_view kMagic{"DSPENDJ\n", 8};
enum : uint8_t { kHeaderRecord = 'H', kRowRecord = 'R', kApplyRecord = 'A' };
// tSame (format 2, in the new values of a row with originals): the original at the same place.
enum : uint8_t { tEmpty, tNull, tInt32, tInt64, tDouble, tBool, tText, tDate, tSame };

}  // namespace ds::journal
