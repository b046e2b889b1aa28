/*
 * Turns on mimalloc's large-page option when the variable is exactly "1"; built without mimalloc,
 * the function does nothing.
 */
#include "LargePages.h"

#include <cstdlib>
#include <cstring>

#ifdef VORNELINK_HOST_MIMALLOC
#include <mimalloc.h>
#endif

namespace VornelinkHost {

void UseLargePagesIfAsked() noexcept {
#ifdef VORNELINK_HOST_MIMALLOC
  const char* asked = std::getenv("VORNELINK_HOST_LARGE_PAGES");
  if (asked != nullptr && std::strcmp(asked, "1") == 0) mi_option_enable(mi_option_large_os_pages);
#endif
}

}  // namespace VornelinkHost
