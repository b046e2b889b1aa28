#pragma once

namespace VornelinkHost {

// With VORNELINK_HOST_LARGE_PAGES=1 in the environment, the program's heap
// asks the system for large (2 MiB) pages where it offers them, so that a
// replay of millions of references faults in far fewer pages. Off by
// default: where the system has to compact memory to find them, a run can
// take twice as long instead (docs/performance-notes.md). Call first thing.
void UseLargePagesIfAsked() noexcept;

}  // namespace VornelinkHost
