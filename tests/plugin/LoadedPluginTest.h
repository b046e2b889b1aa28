#pragma once

// A test over the built module as the host loads it: loaded before each
// case, with the stand-in redirected, and closed after it, once what it
// returned has gone.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "IApplicationEventFactory.h"
#include "factories/FactoryTestSupport.h"
#include "plugin/Module.h"

namespace PluginTest {

class LoadedPluginTest : public FactoryTests::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    module_ = LoadModule();
    ASSERT_NE(module_, nullptr) << dlerror();
    factory_ = static_cast<Orvik::PDM::Tovix::Interop::IApplicationEventFactory*>(RegisteredFactory());
    ASSERT_NE(factory_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) dlclose(module_);
    StandinTest::TearDown();
  }

  void* module_ = nullptr;
  Orvik::PDM::Tovix::Interop::IApplicationEventFactory* factory_ = nullptr;
};

}  // namespace PluginTest
