#pragma once

#include <string>
#include <vector>

namespace NyLogV2 {

// App item "LogDecr": unscrambles the one file named by the only parameter into
// "<stem>_dc.log" beside it. Prints the result; -1 for a wrong parameter count, else 0.
int LogDecrItem(const std::vector<std::string>& params);

// App item "LogDecrPath": unscrambles every "*.log" of the folder named by the only parameter,
// stopping at the first error. -1 for a wrong parameter count, else 0.
int LogDecrPathItem(const std::vector<std::string>& params);

}  // namespace NyLogV2
