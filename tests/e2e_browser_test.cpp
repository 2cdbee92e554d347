// Browser classification, end to end: the URL schemes that the bundle declares
// and the name fragments of the application id decide, and a browser's reply
// is its identity record and nothing more.
#include <optional>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace foveal::e2e {
namespace {

constexpr const char* viewer_bundle = "file:///Applications/Viewer.app/";

// An application named "Viewer" (pid 31) whose bundle at viewer_bundle has
// `info` as its information dictionary. Without the Accessibility permission,
// so that an application that is not a browser ends with reason "permission".
std::string viewer(const std::string& app_id, const std::string& info) {
    return R"({"frontmost":{"bundleIdentifier":")" + app_id +
           R"(","localizedName":"Viewer","processIdentifier":31,"bundleURL":")" + viewer_bundle + R"(","bundle":)" +
           info + "}}";
}
std::string url_types(const std::string& list) { return R"({"CFBundleURLTypes":)" + list + "}"; }
std::string by_name(const std::string& app_id) { return viewer(app_id, "{}"); }

std::string browser_reply(const std::string& app_id, const std::string& app_name = "Viewer") {
    return R"({"appId":")" + app_id + R"(","appName":")" + app_name + R"(","browser":true,"pid":31})";
}
std::string other_reply(const std::string& app_id, const std::string& app_name = "Viewer") {
    return R"({"appId":")" + app_id + R"(","appName":")" + app_name +
           R"(","browser":false,"pid":31,"reason":"permission"})";
}

const std::string plain_id = "com.example.viewer";
const Calls bundle_read = {trace::session(), trace::frontmost(), trace::open_bundle(viewer_bundle),
                           trace::info("CFBundleURLTypes")};

const std::vector<Case> browser_by_schemes = table(
    "BrowserBySchemes",
    {Case{"HttpsAlone", viewer(plain_id, url_types(R"([{"CFBundleURLSchemes":["https"]}])")), "{}",
          browser_reply(plain_id), bundle_read},
     Case{"HttpAmongOtherSchemes", viewer(plain_id, url_types(R"([{"CFBundleURLSchemes":["mailto","ftp","http"]}])")),
          "{}", browser_reply(plain_id), std::nullopt},
     Case{"HttpInALaterMap",
          viewer(plain_id, url_types(R"([{"CFBundleURLName":"viewer"},{"CFBundleURLSchemes":["x-viewer"]},
                                            {"CFBundleURLSchemes":["http"]}])")),
          "{}", browser_reply(plain_id), std::nullopt},
     Case{"CapitalHttpDoesNotCount", viewer(plain_id, url_types(R"([{"CFBundleURLSchemes":["HTTP","Https"]}])")), "{}",
          other_reply(plain_id),
          Calls{bundle_read[0], bundle_read[1], bundle_read[2], bundle_read[3], trace::trusted()}},
     Case{"SchemesThatOnlyHoldHttpDoNotCount",
          viewer(plain_id, url_types(R"([{"CFBundleURLSchemes":["xhttp","https2","http:"," http"]}])")), "{}",
          other_reply(plain_id), std::nullopt},
     Case{"OneElementThatIsNoMapEmptiesTheList",
          viewer(plain_id, url_types(R"([{"CFBundleURLSchemes":["http"]},"https"])")), "{}", other_reply(plain_id),
          std::nullopt},
     Case{"ANonMapFirstElementEmptiesTheList",
          viewer(plain_id, url_types(R"([["http"],{"CFBundleURLSchemes":["https"]}])")), "{}", other_reply(plain_id),
          std::nullopt},
     Case{"ANumberAmongSchemesVoidsOnlyItsMap",
          viewer(plain_id, url_types(R"([{"CFBundleURLSchemes":["ftp",1]},{"CFBundleURLSchemes":["http"]}])")), "{}",
          browser_reply(plain_id), std::nullopt},
     Case{"ANumberAmongSchemesVoidsTheirHttp", viewer(plain_id, url_types(R"([{"CFBundleURLSchemes":["https",1]}])")),
          "{}", other_reply(plain_id), std::nullopt},
     Case{"SchemesNotAList", viewer(plain_id, url_types(R"([{"CFBundleURLSchemes":"http"}])")), "{}",
          other_reply(plain_id), std::nullopt},
     Case{"UrlTypesNotAList", viewer(plain_id, url_types(R"({"CFBundleURLSchemes":["http"]})")), "{}",
          other_reply(plain_id), std::nullopt},
     Case{"UrlTypesUnderAnotherKey", viewer(plain_id, R"({"CFBundleURLTypez":[{"CFBundleURLSchemes":["http"]}]})"),
          "{}", other_reply(plain_id), std::nullopt},
     // A bundle location where no bundle opens: asked, and nothing read.
     Case{"NoBundleOpensAtTheLocation",
          R"({"frontmost":{"bundleIdentifier":"com.example.viewer","localizedName":"Viewer",
                 "processIdentifier":31,"bundleURL":"file:///Applications/Viewer.app/"}})",
          "{}", other_reply(plain_id),
          Calls{trace::session(), trace::frontmost(), trace::open_bundle(viewer_bundle), trace::trusted()}},
     // Without a bundle location no bundle is opened at all.
     Case{"NoBundleLocation",
          R"({"frontmost":{"bundleIdentifier":"com.example.viewer","localizedName":"Viewer",
                 "processIdentifier":31,"bundle":{"CFBundleURLTypes":[{"CFBundleURLSchemes":["http"]}]}}})",
          "{}", other_reply(plain_id), Calls{trace::session(), trace::frontmost(), trace::trusted()}}});
INSTANTIATE_TEST_SUITE_P(BrowserBySchemes, EndToEnd, ::testing::ValuesIn(browser_by_schemes), CaseName{});

const std::vector<Case> browser_by_id_fragments = table(
    "BrowserByIdFragments",
    {Case{"Chrome", by_name("com.google.Chrome"), "{}", browser_reply("com.google.Chrome"), bundle_read},
     Case{"Chromium", by_name("org.chromium.Chromium"), "{}", browser_reply("org.chromium.Chromium"), std::nullopt},
     Case{"Safari", by_name("com.apple.Safari"), "{}", browser_reply("com.apple.Safari"), std::nullopt},
     Case{"Firefox", by_name("org.mozilla.firefox"), "{}", browser_reply("org.mozilla.firefox"), std::nullopt},
     Case{"Edge", by_name("com.microsoft.edgemac"), "{}", browser_reply("com.microsoft.edgemac"), std::nullopt},
     Case{"Brave", by_name("com.brave.Browser"), "{}", browser_reply("com.brave.Browser"), std::nullopt},
     Case{"Opera", by_name("com.operasoftware.Opera"), "{}", browser_reply("com.operasoftware.Opera"), std::nullopt},
     Case{"Zen", by_name("app.zen-browser.zen"), "{}", browser_reply("app.zen-browser.zen"), std::nullopt},
     Case{"CapitalsInTheId", by_name("COM.EXAMPLE.SAFARIREADER"), "{}", browser_reply("COM.EXAMPLE.SAFARIREADER"),
          std::nullopt},
     Case{"ArcInsideResearch", by_name("org.example.research"), "{}", browser_reply("org.example.research"),
          std::nullopt},
     Case{"EdgeInsideKnowledge", by_name("com.example.knowledge"), "{}", browser_reply("com.example.knowledge"),
          std::nullopt},
     Case{"ZenInsideCitizen", by_name("org.citizen.app"), "{}", browser_reply("org.citizen.app"), std::nullopt},
     Case{"OperaInsideOperator", by_name("com.example.Operator"), "{}", browser_reply("com.example.Operator"),
          std::nullopt},
     // Fragments are searched in the id whichever source gave it.
     Case{"FragmentInTheExecutableName",
          R"({"frontmost":{"executableURL":"/Applications/Brave Browser.app/Contents/MacOS/Brave Browser",
                 "processIdentifier":31}})",
          "{}", R"({"appId":"Brave Browser","appName":"Brave Browser","browser":true,"pid":31})", std::nullopt},
     Case{"UnknownWithoutSchemes", R"({"frontmost":{"processIdentifier":31}})", "{}",
          R"({"appId":"unknown","appName":"unknown","browser":false,"pid":31,"reason":"permission"})", std::nullopt},
     // The name and the bundle's location play no part.
     Case{"FragmentInTheDisplayNameOnly",
          R"({"frontmost":{"bundleIdentifier":"com.example.viewer","localizedName":"Chrome Remote Viewer",
                 "processIdentifier":31,"bundleURL":"file:///Applications/Safari%20Helper.app/",
                 "bundle":{"CFBundleURLTypes":[]}}})",
          "{}", other_reply(plain_id, "Chrome Remote Viewer"), std::nullopt},
     Case{"NoFragmentAnywhere", by_name("company.thebrowser.Browser"), "{}", other_reply("company.thebrowser.Browser"),
          std::nullopt}});
INSTANTIATE_TEST_SUITE_P(BrowserByIdFragments, EndToEnd, ::testing::ValuesIn(browser_by_id_fragments), CaseName{});

// A browser's reply is its identity record: no window, title, document or text
// is reported whatever the request asks and whatever the desktop offers, and
// no Accessibility operation is made.
TEST(BrowserStop, EndsWithTheIdentityRecordBeforeAnyAccessibilityCall) {
    struct Case {
        const char* bundle_id;
        const char* name;
        const char* info;
    };
    const Case cases[] = {
        {"com.apple.Safari", "Safari", R"({"CFBundleURLTypes":[{"CFBundleURLSchemes":["http","https"]}]})"},
        // Even the one application whose text may be read, once it declares
        // a web scheme.
        {"com.apple.TextEdit", "TextEdit", R"({"CFBundleURLTypes":[{"CFBundleURLSchemes":["https"]}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle_id);
        Json desktop = textedit_desktop();
        desktop["frontmost"]["bundleIdentifier"] = c.bundle_id;
        desktop["frontmost"]["localizedName"] = c.name;
        desktop["frontmost"]["bundle"] = Json::parse(c.info);
        const Outcome out =
            run_json(desktop, {R"({"identityOnly":false,"contentApps":["com.apple.textedit","com.apple.safari"]})"});
        ASSERT_EQ(out.replies.size(), 1u);
        EXPECT_EQ(out.replies[0], std::string(R"({"appId":")") + c.bundle_id + R"(","appName":")" + c.name +
                                      R"(","browser":true,"pid":412})");
        const Calls calls = {trace::session(), trace::frontmost(),
                             trace::open_bundle("file:///System/Applications/TextEdit.app/"),
                             trace::info("CFBundleURLTypes")};
        EXPECT_EQ(out.calls.at(0), calls);
    }
}

}  // namespace
}  // namespace foveal::e2e
