#include "snapshot/content_gate.h"

#include "snapshot/text_rules.h"

namespace foveal::snapshot {

bool content_allowed(std::string_view app_id, std::string_view allowed_id, const records::Request& request) {
    if (!texts_equal(app_id, allowed_id) || request.content_apps().empty()) return false;
    return list_contains(request.content_apps(), lower_cased(app_id));
}

}  // namespace foveal::snapshot
