// Makes the factory known to the host while the library loads.
//
// The factory is created once and never destroyed: the host may hold its
// pointer until the process ends. The callback registrant lives in static
// storage without an automatic destructor and is destroyed only by the exit
// step, which runs when the library is unloaded; the localisation registrant
// is never destroyed.
//
// No exception may leave an initialiser (it would end the host process or
// unwind through the loader): if the factory cannot be created or
// registered, the library registers nothing and the host finds no factory.

#include <cstdlib>
#include <new>
#include <typeinfo>

#include "ApplicationEventFactory.h"
#include "IApplicationEventFactory.h"
#include "Orvik/System/Registrants.h"
#ifdef VORNELINK_RECORDING
#include "RecordingFactory.h"
#endif

namespace {

using Orvik::PDM::Tovix::Interop::ApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;
using Orvik::System::LibraryCallbackRegistrant;
using LocalisationRegistrant = Orvik::System::L10N::LibraryRegistrant;

alignas(LibraryCallbackRegistrant) unsigned char callbackStorage[sizeof(LibraryCallbackRegistrant)];
alignas(LocalisationRegistrant) unsigned char localisationStorage[sizeof(LocalisationRegistrant)];
LibraryCallbackRegistrant* callbackRegistrant = nullptr;

void WithdrawFactory() {
  callbackRegistrant->~LibraryCallbackRegistrant();
  callbackRegistrant = nullptr;
}

// True when the factory is registered and its withdrawal is on the exit list.
bool RegisterFactory() noexcept {
  ApplicationEventFactory* factory = nullptr;
  try {
    // A throwing constructor has its storage released by the new-expression.
    factory = new ApplicationEventFactory();
    IApplicationEventFactory* object = factory;
#ifdef VORNELINK_RECORDING
    // The recording build registers its decorator in the factory's place.
    object = &Orvik::PDM::Tovix::Interop::Recording::Decorate(*factory);
#endif
    callbackRegistrant = ::new (callbackStorage)
        LibraryCallbackRegistrant(typeid(IApplicationEventFactory).name(), static_cast<void*>(object));
  } catch (...) {
    delete factory;
    return false;
  }
  if (std::atexit(&WithdrawFactory) != 0) {
    // Without the exit step the registration would outlive the library.
    WithdrawFactory();
    delete factory;
    return false;
  }
  return true;
}

// Nothing in the library depends on this registration, so a failure of it
// leaves the factory registered. The name is the library's file name without
// its extension, as the host's localisation looks it up.
bool RegisterLocalisation() noexcept {
  try {
    ::new (localisationStorage) LocalisationRegistrant("libvornelink");
  } catch (...) {
    return false;
  }
  return true;
}

// Initialised in this order when the library loads.
[[maybe_unused]] const bool factoryRegistered = RegisterFactory();
[[maybe_unused]] const bool localisationRegistered = factoryRegistered && RegisterLocalisation();

}  // namespace
