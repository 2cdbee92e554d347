// The attributes read straight off one object: its title, its role and
// subrole in the boundary's terms, and the document a window shows.
#pragma once

#include "platform/linux/objects.h"
#include "platform/linux/readings.h"

namespace glance::platform::linux_desktop {

AttributeResult title_of(const Element& element, Readings& readings);
// The role, or with `subrole` the secure-text subrole of a password field.
AttributeResult role_of(const Element& element, bool subrole, Readings& readings);
// The location of the document the window, or the first object in it that
// is a document, reports.
AttributeResult document_of(const Element& window);
// The same in two steps, so that the search can be kept: the object that
// holds the window's document (the window itself, else the first
// descendant the toolkit's search finds with the Document interface; null
// when none), and the location such an object reports.
GObjectHandle<AtspiAccessible> document_holder_of(AtspiAccessible* window);
AttributeResult document_location_of(AtspiAccessible* holder);

}  // namespace glance::platform::linux_desktop
