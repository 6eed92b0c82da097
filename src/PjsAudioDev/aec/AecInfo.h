#pragma once

#include <string>
#include <utility>
#include <vector>

class C_SBACP;

namespace PjsAudioDev::AecInfoImpl {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One line per pair: indent, the name padded with blanks to the longest name plus one (never cut),
// ": ", the value. An empty list is a failed assertion.
std::string Format(const Pairs& pairs, const std::string& indent);

// Every getter of the canceller, named after it, in the order of its API.
Pairs ValuesList(const C_SBACP& aec);
// The fifteen enable flags by name: "1" set, "-" clear.
Pairs FlagsText(const C_SBACP& aec);
// The values, then "FLAGS: " and the flags indented by four blanks.
std::string StateText(const C_SBACP& aec);

}  // namespace PjsAudioDev::AecInfoImpl
