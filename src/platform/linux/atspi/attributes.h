// The attributes read straight off one object: its title, its role in the
// boundary's terms, and the document a window shows.
#pragma once

#include <optional>

#include "platform/linux/atspi/objects.h"
#include "platform/linux/atspi/readings.h"

namespace foveal::platform::linux_desktop {

AttributeResult title_of(const Element& element, Readings& readings);
// What the object is: a text area, a secure one (a password field, or text
// whose secure facts cannot be read), or anything else.
Role role_of(const Element& element, Readings& readings);
// The document's location in two steps, so that the search can be kept: the
// object that holds the window's document (the window itself, else the
// first descendant the toolkit's search finds with the Document interface;
// an empty ObjectPath when none), and the location such an object reports.
// A search the toolkit did not finish within the per-call limit (a tree of a
// hundred thousand objects) says so, apart from one that found nothing.
Timed<ObjectPath> document_holder_of(const ObjectPath& window, Readings& readings);
AttributeResult document_location_of(const ObjectPath& holder, Readings& readings);

}  // namespace foveal::platform::linux_desktop
