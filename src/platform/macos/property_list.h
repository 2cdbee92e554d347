// Property-list values (the session dictionary, a bundle's information
// dictionary) in the JSON form macOS's rules read them in.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include "platform/macos_terms/property_value.h"

namespace foveal::macos {

// The JSON form of a borrowed property-list value: dictionaries whose keys
// are all strings, arrays, strings, numbers and Booleans. Whatever JSON has
// no form for (data, dates, a dictionary with other keys, nesting deeper
// than foveal reads) is null, which every rule of foveal takes for a value
// of the wrong type.
macos_terms::PropertyValue property_value(CFTypeRef value);

}  // namespace foveal::macos
