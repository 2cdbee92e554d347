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

}  // namespace glance::platform::linux_desktop
