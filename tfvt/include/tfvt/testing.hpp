#pragma once

#include "tfvt/export.hpp"

#include <string>

// A narrow hook for test suites: makes openEngine load the engine library from
// the given absolute path instead of libsmapi.so beside libtfvt.so. Programs
// never call it.
namespace tf::vt::testing {

TFVT_EXPORT void useEngineLibrary(const std::string& absolutePath);
TFVT_EXPORT void useDefaultEngineLibrary();

} // namespace tf::vt::testing
