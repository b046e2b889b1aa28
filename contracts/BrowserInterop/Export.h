#pragma once

// The contract operations the plug-in implements. Built into the plug-in
// they are its exports; a module that keeps a private copy compiles them
// without VORNELINK_EXPORT_CONTRACTS and hidden.
#if defined(VORNELINK_EXPORT_CONTRACTS)
#define VORNELINK_CONTRACT_API __attribute__((visibility("default")))
#else
#define VORNELINK_CONTRACT_API
#endif
