// What the stand-in for the interfaces Wine lacks answers: a small JSON file
// that FOVEAL_WINDOWS_STANDIN names, read afresh on every call so that a
// test can change it between requests (nothing of it is installed).
//
//   {"session": "unlocked" | "locked" | "unknown" | "fails",
//    "automation": null (no UI Automation, as on Wine 8) | {
//      "focused": null | {"process": "front" | PID, "password": true | false | null (cannot tell),
//                          "controlType": 50030, "window": "front" | null,
//                          "text": "...", "selection": [START, LENGTH], "pattern": true}}}
#pragma once

#include <nlohmann/json.hpp>

namespace foveal::windows::standin {

// The world as the file says now; an empty object when there is none.
nlohmann::json world();

}  // namespace foveal::windows::standin
