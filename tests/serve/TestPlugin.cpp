// A plug-in whose factory does what the real one does, and then
// - throws when a reference of type "Throw" is among the objects, after the
//   host services have seen the call: what serve must answer with 500,
//   numbering the call and keeping what the services saw out of the next;
// - for a reference of type "Wait", whose payload names a file, creates the
//   file and takes half a second more: a call a test can see in progress;
// - for a reference of type "Hold", whose payload names a file, creates the
//   file and returns once the test has removed it (after a minute at most):
//   a call that lasts as long as the test wants.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <typeinfo>

#include "ApplicationEventFactory.h"
#include "IApplicationEventFactory.h"
#include "Orvik/Error/Exception.h"
#include "Orvik/System/Registrants.h"

namespace {

using Orvik::PDM::Tovix::Interop::ApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::ObjectRefList;
using Orvik::PDM::Tovix::Interop::ProviderList;

void ThrowIfAsked(const ObjectRefList& objects) {
  for (const auto& object : objects) {
    if (object.type == "Throw") throw Orvik::Error::Exception("failing plug-in: asked to throw");
    if (object.type == "Wait") {
      std::ofstream(object.payload).put('\n');
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (object.type == "Hold") {
      std::ofstream(object.payload).put('\n');
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (std::filesystem::exists(object.payload) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

class FailingFactory final : public IApplicationEventFactory {
 public:
  void CreateKindAEvents(const ObjectRefList& objects, ProviderList& providers) override {
    real_.CreateKindAEvents(objects, providers);
    ThrowIfAsked(objects);
  }
  void CreateKindBEvents(const ObjectRefList& objects, std::uint32_t code, ProviderList& providers) override {
    real_.CreateKindBEvents(objects, code, providers);
    ThrowIfAsked(objects);
  }
  void CreateKindCEvents(const ObjectRefList& objects, ProviderList& providers) override {
    real_.CreateKindCEvents(objects, providers);
    ThrowIfAsked(objects);
  }
  void CreateSelectionEvents(const ObjectRefList& first, const ObjectRefList& second,
                             ProviderList& providers) override {
    real_.CreateSelectionEvents(first, second, providers);
    ThrowIfAsked(first);
    ThrowIfAsked(second);
  }

 private:
  ApplicationEventFactory real_;
};

// Lives until the process ends, as the real plug-in's factory does.
FailingFactory* const factory = new FailingFactory();
const Orvik::System::LibraryCallbackRegistrant registrant(typeid(IApplicationEventFactory).name(),
                                                          static_cast<IApplicationEventFactory*>(factory));

}  // namespace
