#include <gtest/gtest.h>

#include "common/location.h"

namespace foveal::common {
namespace {

TEST(LastPathComponent, IsTheDecodedNameAfterTheLastSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"file:///System/Applications/TextEdit.app/Contents/MacOS/TextEdit", "TextEdit"},
        {"file:///Applications/Safari.app/", "Safari.app"},
        {"file://localhost/usr/bin/gedit", "gedit"},
        {"/usr/bin/gedit", "gedit"},
        {"/opt/tools/sample//", "sample"},
        {"gedit", "gedit"},
        {"file:///Applications/My%20Tool.app", "My Tool.app"},
        {"/opt/%C3%A9diteur", "\u00e9diteur"},
        {"/opt/%FFx", "\uFFFDx"},  // escapes that spell no UTF-8 are repaired
        {"/opt/100%", "100%"},     // a bare percent sign stays
        {"/opt/a%2", "a%2"},
        {"/opt/%zz", "%zz"},
        {"file:///", ""},  // the root has no name
        {"/", ""},
        {"", ""},
    };
    for (const auto& [location, name] : cases) EXPECT_EQ(last_path_component(location), name) << location;
}

}  // namespace
}  // namespace foveal::common
