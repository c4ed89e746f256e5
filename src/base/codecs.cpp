/*
 * Words the lengths that a failed array or tuple read expected; the FewerInArray wording is fixed
 * and leaves the count out.
 */
#include "base/codecs.h"

namespace kavelu::records {

std::string surplus_expectation(Surplus surplus, std::size_t count)
{
    if (surplus == Surplus::FewerInArray)
        return "fewer elements in array";
    return elements_in_sequence(count);
}

namespace detail {

std::string array_expectation(std::size_t count) { return "an array of length " + std::to_string(count); }
std::string tuple_expectation(std::size_t count) { return "a tuple of size " + std::to_string(count); }

}

}
