// The tests run on the virtual audio devices unless the environment names another backend, so a
// sound server on the machine does not change what they see. Tests of the sound server choose it
// themselves.
#include <cstdlib>

namespace {

const bool kVirtualByDefault = [] {
    setenv("VX_AUDIO_BACKEND", "virtual", /*overwrite=*/0);
    return true;
}();

} // namespace
