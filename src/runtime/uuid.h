#pragma once

// Random identifiers: memo ids, calendar and event ids, undo tokens, install and session ids.
// Any thread.

#include <string>

namespace quillet {

// A random version-4 UUID (RFC 4122 variant), lowercase 8-4-4-4-12, from the kernel's random
// source. Never fails: were that source ever missing, the C++ library's device stands in.
std::string new_uuid_v4();

}  // namespace quillet
