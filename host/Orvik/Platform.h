#pragma once

// Marks what the host libraries export. Classes whose typeid or dynamic_cast
// crosses a library boundary carry it too, so that every module sees one
// vtable and one typeinfo.
#define ORVIK_HOST_API __attribute__((visibility("default")))
