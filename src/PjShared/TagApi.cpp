#include "PjShared/TagApi.h"

namespace PjShared {

namespace {
const TagApi* const g_tag = new TagApi;
}  // namespace

const TagApi& TagApiTag()
{
    return *g_tag;
}

}  // namespace PjShared
