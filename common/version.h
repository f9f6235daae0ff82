#pragma once
// The version of the system, the same for every program (from the CMake project).

namespace ixan {

#ifndef IXAN_VERSION
#error "IXAN_VERSION comes from the build (ixan_options)"
#endif
inline constexpr const char* kVersion = IXAN_VERSION;

}  // namespace ixan
