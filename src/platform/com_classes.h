// The classes CoCreateInstance can make: one factory per class identifier.
// A factory returns a new object holding one reference, or null.
#pragma once

#include <span>

#include "platform/objbase.h"

namespace morvel::platform {

struct ComClass {
    const CLSID* classId;
    IUnknown* (*create)();
};

std::span<const ComClass> ComClassTable();

}  // namespace morvel::platform
