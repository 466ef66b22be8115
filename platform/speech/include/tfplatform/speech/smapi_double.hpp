#pragma once

// Control of the test double engine library (libsmapi_double.so): it records
// every procedure call, returns results a test chooses, and posts the
// notifications a test asks for through the connected window.

#include <cstdint>
#include <string>
#include <vector>

namespace tf::speech::testing {

struct Call {
    std::string procedure;
    std::vector<std::string> arguments; // rendered as text, one per argument
    bool operator==(const Call&) const = default;
};

std::vector<Call> calls();
std::vector<std::string> procedureNames(); // the procedure of each call, in order
void reset();      // forgets calls, results, messages and the connected window
void clearCalls(); // forgets the calls only

// Makes every later call of procedure return result (0 restores success).
void setResult(const std::string& procedure, std::int32_t result);

// Creates a message and returns its id without posting it.
std::uintptr_t makeMessage(std::uint32_t type, const std::vector<std::string>& words = {});
// Creates a message and posts it through the window given to SmOpen; returns
// its id, or 0 when no window is connected.
std::uintptr_t postMessage(std::uint32_t type, const std::vector<std::string>& words = {});

} // namespace tf::speech::testing
