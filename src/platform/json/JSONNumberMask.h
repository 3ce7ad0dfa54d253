#pragma once
// The fallback for texts whose numbers lie beyond the double range, which the reader
// refuses although they are valid JSON.
#include <deque>
#include <string>
#include <string_view>

namespace ds {

/// Copies text to masked with each number token outside strings replaced by "0", queuing
/// the original texts in the order a reader meets them. False when a token is no number.
bool MaskJSONNumbers(std::string_view text, std::string& masked, std::deque<std::string>& numbers);

}  // namespace ds
