#pragma once
// kx4800://localhost/<path>: answered from the embedded page table only.
#include <webkit2/webkit2.h>

#include "common/page_source.hpp"

namespace kx4800::platform::shell {

inline constexpr const char* kPageScheme = "kx4800";
inline constexpr const char* kPageOrigin = "kx4800://localhost/";

void register_page_scheme(WebKitWebContext* context, const core::PageSource& pages);

// Whether a URI is one of our own pages.
bool is_own_page(const char* uri);

}  // namespace kx4800::platform::shell
