#pragma once

#include "Orvik/Platform.h"

namespace Orvik::System {

// Makes an object of a library available to the host under a name while the
// registrant lives. The name is not copied: it must outlive the registrant.
class ORVIK_HOST_API LibraryCallbackRegistrant {
 public:
  LibraryCallbackRegistrant(const char* name, void* object);
  ~LibraryCallbackRegistrant();
  LibraryCallbackRegistrant(const LibraryCallbackRegistrant&) = delete;
  LibraryCallbackRegistrant& operator=(const LibraryCallbackRegistrant&) = delete;

  // The object most recently registered under name and still registered,
  // or null. For the host's side.
  static void* Lookup(const char* name);

 private:
  const char* name_;
  void* object_;
};

namespace L10N {

// Records a library's name for localisation. Never undone.
class ORVIK_HOST_API LibraryRegistrant {
 public:
  explicit LibraryRegistrant(const char* libraryName);
  LibraryRegistrant(const LibraryRegistrant&) = delete;
  LibraryRegistrant& operator=(const LibraryRegistrant&) = delete;
};

}  // namespace L10N
}  // namespace Orvik::System
