// Property-list values (the session dictionary, a bundle's information
// dictionary) in the JSON form the boundary carries them in.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include "platform/platform.h"

namespace foveal::macos {

// The JSON form of a borrowed property-list value: dictionaries whose keys
// are all strings, arrays, strings, numbers and Booleans. Whatever JSON has
// no form for (data, dates, a dictionary with other keys, nesting deeper
// than foveal reads) is null, which every rule of foveal takes for a value
// of the wrong type.
platform::PropertyValue property_value(CFTypeRef value);

}  // namespace foveal::macos
