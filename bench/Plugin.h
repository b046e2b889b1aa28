#pragma once

// The plug-in as the host sees it: the module loaded with dlopen and the
// factory it registered under the interface's run-time type name.

#include "IApplicationEventFactory.h"

namespace VornelinkBench {

// Loads the module on first use and keeps it loaded for the process; puts
// the stand-in's services into quiet mode, so that what is measured is the
// library's own cost. Throws std::runtime_error when the module does not
// load or registered no factory.
Orvik::PDM::Tovix::Interop::IApplicationEventFactory& RegisteredFactory();

}  // namespace VornelinkBench
