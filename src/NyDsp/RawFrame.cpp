#include "NyDsp/RawFrame.h"

namespace NyDsp {

template class RawFrame<short>;

}  // namespace NyDsp
