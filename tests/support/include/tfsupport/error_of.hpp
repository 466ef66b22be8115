#pragma once

#include "tfcl/exception.hpp"

#include <utility>

namespace tf::test {

// The number of the Exception the action throws; 0 when it throws none.
// Other exceptions pass through and fail the test.
template <class Action> int errorOf(Action&& action)
{
    try {
        std::forward<Action>(action)();
    } catch (const Exception& error) {
        return error.number();
    }
    return 0;
}

} // namespace tf::test
