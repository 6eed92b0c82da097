#pragma once

#include "ESS/Assert.h"

// A checked condition whose report text is given apart from the expression: the expression reads
// a value through another accessor than the one the text names.
#define ICORE_ASSERT_TEXT(cond, text)                                           \
    do {                                                                        \
        if (!(cond))                                                            \
            ::ESS::RaiseAssertion(::ESS::ToWide(text), ESS_HERE, true);         \
    } while (false)
