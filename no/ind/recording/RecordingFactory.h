#pragma once

// The recording build's factory: a decorator that the recording build
// registers in the plug-in's factory's place. Each operation is written to
// the session file named by VORNELINK_RECORD before it is forwarded to the
// plug-in's own factory, and what came back (the providers per event type,
// or the exception) and how long it took go to the trace beside it.
//
// Whatever happens to the recording, the host gets what the plug-in gives:
// the result, or the very exception, unchanged. A recording that fails
// (the file cannot be made, a write fails, the file is removed) stops, and
// says why once on standard error; the file then holds the calls before.
// Without VORNELINK_RECORD each operation only forwards.
//
// VORNELINK_RECORD_RESOLVE=0 turns off the one extra host call a selection
// change costs (ResolveObjects on the call's UIDs, for the session's
// resolution table; Resolution.h).
//
// Thread safety: calls may overlap as far as the plug-in allows. They are
// numbered in the order they enter, and each is written whole under one
// lock; the forwarded call itself runs outside it.

#include <cstdint>
#include <memory>

#include "ApplicationEventFactory.h"
#include "IApplicationEventFactory.h"

namespace Orvik::PDM::Tovix::Interop::Recording {

class Recorder;

class RecordingFactory : public IApplicationEventFactory {
 public:
  // Starts recording when VORNELINK_RECORD names a file; a recording that
  // cannot start is reported and left off. Throws std::bad_alloc.
  explicit RecordingFactory(ApplicationEventFactory& factory);
  // Closes the recording.
  ~RecordingFactory() override;

  void CreateKindAEvents(const ObjectRefList& objects, ProviderList& providers) override;
  void CreateKindBEvents(const ObjectRefList& objects, std::uint32_t code, ProviderList& providers) override;
  void CreateKindCEvents(const ObjectRefList& objects, ProviderList& providers) override;
  void CreateSelectionEvents(const ObjectRefList& first, const ObjectRefList& second,
                             ProviderList& providers) override;

 private:
  ApplicationEventFactory& factory_;
  std::unique_ptr<Recorder> recorder_;  // null while not recording
};

// The decorator of factory, made on the first call and destroyed when the
// library is unloaded, after the registration is withdrawn (the library's
// exit steps run in reverse order). Throws std::bad_alloc.
RecordingFactory& Decorate(ApplicationEventFactory& factory);

}  // namespace Orvik::PDM::Tovix::Interop::Recording
