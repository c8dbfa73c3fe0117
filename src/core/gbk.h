// Conversion to the 8-bit form the BMC and the relay expect for non-ASCII text.
#pragma once

#include <string>
#include <string_view>

namespace core {

// UTF-8 to GB18030 (GBK for the common characters). ASCII is unchanged; a
// text that cannot be converted comes back as it was given.
std::string utf8ToGb18030(std::string_view utf8);

} // namespace core
