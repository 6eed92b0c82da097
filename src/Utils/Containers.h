#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

namespace Utils {

// Removes every element of the sequence cont equal to value, keeping the order of the others;
// gives how many it removed.
template <class TCont, class T>
std::size_t RemoveAllByValue(TCont& cont, const T& value)
{
    const auto first = std::remove(std::begin(cont), std::end(cont), value);
    const auto removed = static_cast<std::size_t>(std::distance(first, std::end(cont)));
    cont.erase(first, std::end(cont));
    return removed;
}

// Whether index names an element of cont; a negative index never does.
template <class TCont, class TIndex>
bool ValidateIndex(const TCont& cont, TIndex index)
{
    static_assert(std::is_integral_v<TIndex>, "an index is an integer");
    return std::cmp_greater_equal(index, 0) && std::cmp_less(index, std::size(cont));
}

}  // namespace Utils
