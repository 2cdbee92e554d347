// The privacy rules as properties over many generated desktops and requests.
// Each case is made from its own seed alone, so a failure names the seed and
// shows the case; the same seed gives the same case on every run.
//
// The generator aims at the edges where a gate could leak: ids that differ
// from the allowed or the login window's id by case, a space, a combining
// mark, a look-alike letter or a canonically equivalent spelling; exclusion
// entries in other normal forms; texts far over the caps, split surrogates and
// long grapheme clusters; focus on a secure field or on a text area of another
// window; attributes that are missing, fail or have the wrong type; and a text
// read that answers with far more than was asked.
//
// The oracle reads the desktop file as its format describes it and the
// protocol's rules, never foveal's own code. The cases run in process on
// the scripted desktop with a trace, which is what the trace checks read.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include "channel/loop.h"
#include "e2e_support.h"
#include "platform/sim/scripted_desktop.h"
#include "snapshot/read.h"

namespace foveal::property {
namespace {

using Json = nlohmann::json;

constexpr std::uint64_t first_seed = 0x5eed0000;
// Fewer under the sanitizers, whose run looks for memory faults in the same
// paths; the cases are the first ones of the full run all the same.
#if defined(__SANITIZE_ADDRESS__)
constexpr int case_count = 120;
#else
constexpr int case_count = 2000;
#endif
constexpr int requests_per_case = 3;

constexpr std::size_t body_cap = 12288;
constexpr std::size_t selection_cap = 4096;
constexpr std::size_t window_text_cap = 4096;

// ---------------------------------------------------------------- text tools

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string normalized(const std::string& text, bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form =
        composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString out = form->normalize(icu::UnicodeString::fromUTF8(text), status);
    return U_SUCCESS(status) ? utf8(out) : text;
}
std::string nfc(const std::string& text) { return normalized(text, true); }
std::string nfd(const std::string& text) { return normalized(text, false); }

std::size_t grapheme_clusters(const std::string& text) {
    static const std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!breaks) return text.size();
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    breaks->setText(unicode);
    std::size_t count = 0;
    for (breaks->first(); breaks->next() != icu::BreakIterator::DONE;) ++count;
    return count;
}

std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// A text and its lower-case form under Unicode's full mapping, scalar by
// scalar and without context (so a final capital sigma becomes σ), written
// out by hand.
struct Spelled {
    std::string text;
    std::string lower;
};

const std::string content_app = "com.apple.TextEdit";
const std::string content_entry = "com.apple.textedit";
const std::string login_window = "com.apple.loginwindow";

// Ids, weighted by repetition: the allowed editor and the login window come
// often, and so do their near misses.
const std::vector<Spelled> app_ids = {
    {content_app, content_entry},
    {content_app, content_entry},
    {content_app, content_entry},
    {content_app, content_entry},
    {content_app, content_entry},
    {"com.apple.textedit", "com.apple.textedit"},
    {"com.apple.TextEdit ", "com.apple.textedit "},
    {" com.apple.TextEdit", " com.apple.textedit"},
    {"com.apple.TextEdit\u0301", "com.apple.textedit\u0301"},
    {"com.apple.TextEdit\u200B", "com.apple.textedit\u200B"},
    {"com.apple.TextEdi\u0422", "com.apple.textedi\u0442"},
    {"com.apple.Text\u0395dit", "com.apple.text\u03B5dit"},
    {"com.apple.TextEd\u0131t", "com.apple.texted\u0131t"},
    {"COM.APPLE.TEXTEDIT", "com.apple.textedit"},
    {"com.apple.TextEdit.Helper", "com.apple.textedit.helper"},
    {login_window, login_window},
    {login_window, login_window},
    {login_window, login_window},
    {"com.apple.LoginWindow", login_window},
    {"com.apple.loginwindow ", "com.apple.loginwindow "},
    {"com.apple.loginwindow\u0300", "com.apple.loginwindow\u0300"},
    {"org.mozilla.Firefox", "org.mozilla.firefox"},
    {"com.google.Chrome", "com.google.chrome"},
    {"com.example.SEARCH", "com.example.search"},
    {"io.Zen.Notes", "io.zen.notes"},
    {"com.example.OPERA", "com.example.opera"},
    {"com.example.\uFF25dge", "com.example.\uFF45dge"},
    {"com.example.Bra\u0301ve", "com.example.bra\u0301ve"},
    {"org.Example.\u00C9DIT", "org.example.\u00E9dit"},
    {"org.Example.E\u0301DIT", "org.example.e\u0301dit"},
    {"org.\u0130stanbul.Notes", "org.i\u0307stanbul.notes"},
    {"net.\u039F\u0394\u039F\u03A3", "net.\u03BF\u03B4\u03BF\u03C3"},
    {"de.Stra\u00DFe.App", "de.stra\u00DFe.app"},
    {"de.\u1E9E.App", "de.\u00DF.app"},
    {"com.\u212Aelvin", "com.kelvin"},
    {"com.\u212Bngstrom", "com.\u00E5ngstrom"},
    {"org.example.NoteTaker", "org.example.notetaker"},
    {"", ""},
};

const std::vector<Spelled> app_names = {
    {"TextEdit", "textedit"},
    {"Zettel Notes", "zettel notes"},
    {"\u00C9CRIRE \u270E", "\u00E9crire \u270E"},
    {"E\u0301CRIRE", "e\u0301crire"},
    {"\u0130z", "i\u0307z"},
    {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},
    {"Stra\u00DFe", "stra\u00DFe"},
    {"", ""},
    {"Safari", "safari"},
    {"LoginWindow", "loginwindow"},
    {"\u212Aiosk", "kiosk"},
};

// ------------------------------------------------------------ the generator

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
    }
    template <class T>
    const T& pick(const std::vector<T>& list) {
        return list[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(list.size()) - 1))];
    }
    std::uint64_t bits() { return engine_(); }

private:
    std::mt19937_64 engine_;
};

Json string_result(std::string text) { return {{"string", std::move(text)}}; }
Json element_result(std::string name) { return {{"element", std::move(name)}}; }
Json error_result(std::int32_t code = -25205) { return {{"error", code}}; }

// What the generator knows about the frontmost application beyond the file.
struct Frontmost {
    std::string id;  // the appId a reply must carry
    std::string id_lower;
    std::string name;
    std::string name_lower;
    std::int32_t pid = 0;
};

struct Case {
    Json desktop;
    std::optional<Frontmost> app;
    std::vector<std::string> requests;
};

std::string percent_encoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// A window title or document: short, empty, or far past the cap in
// characters of one to many code units.
Json window_text(Random& random) {
    const std::vector<std::string> units = {
        "x", "e\u0301", "\U0001F469\u200D\U0001F4BB", "\U0001F1EB\U0001F1F7", "\u1100\u1161\u11A8", "\r\n", "\u20AC"};
    switch (random.between(0, 8)) {
        case 0:
        case 5:
        case 6: return string_result("Notes.txt");
        case 1: return string_result("");
        case 2: return error_result();
        case 3: return nullptr;
        case 4: return {{"number", 7}};
        default: {
            const auto count = static_cast<std::size_t>(random.between(4095, 4097));
            return string_result(repeated(random.chance(0.4) ? units.front() : random.pick(units), count));
        }
    }
}

// The whole text of a text area: `text` or `text16`, and its length in
// UTF-16 code units.
std::pair<Json, std::int64_t> area_text(Random& random) {
    const auto around = [&](std::int64_t cap) { return cap + random.between(-1, 1); };
    switch (random.between(0, 6)) {
        case 0: return {"Hello, world", 12};
        case 1: return {"", 0};
        case 2: {
            const auto n = random.chance(0.5) ? around(static_cast<std::int64_t>(body_cap)) : random.between(0, 20000);
            return {std::string(static_cast<std::size_t>(n), 'a'), n};
        }
        case 3: {  // three bytes per code unit: 4096 of them fill the body cap exactly
            const auto n = random.chance(0.5) ? around(4096) : random.between(0, 6000);
            return {repeated("\u20AC", static_cast<std::size_t>(n)), n};
        }
        case 4: {  // surrogate pairs across every cap
            const auto n = random.chance(0.5) ? around(3072) : random.between(0, 5000);
            return {repeated("\U0001F600", static_cast<std::size_t>(n)), 2 * n};
        }
        case 5: {
            const auto n = random.between(0, 4500);
            return {repeated("e\u0301", static_cast<std::size_t>(n)), 2 * n};
        }
        default: {  // code units of every kind, unpaired surrogates and NUL included
            const std::vector<std::uint16_t> pool = {0x41,   0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00,
                                                     0xFFFD, 0x0000, 0x0301, 0x20AC, 0x000A, 0x0022, 0x005C};
            const auto n = random.chance(0.3) ? around(4096) : random.between(0, 300);
            Json units = Json::array();
            for (std::int64_t i = 0; i < n; ++i) units.push_back(random.pick(pool));
            return {Json{{"text16", units}}, n};
        }
    }
}

// A text area element; `window` names the window it says it belongs to.
Json text_area(Random& random, std::string window, bool secure) {
    auto [text, count] = area_text(random);
    Json attributes = Json::object();
    attributes["AXRole"] =
        random.chance(0.9) ? string_result("AXTextArea")
                           : random.pick(std::vector<Json>{string_result("AXTextField"), string_result("AXTextArea "),
                                                           error_result(), Json(nullptr)});
    if (secure) attributes["AXSubrole"] = string_result("AXSecureTextField");
    else if (random.chance(0.4))
        attributes["AXSubrole"] =
            random.pick(std::vector<Json>{string_result("AXSecureTextFieldX"), string_result("axsecuretextfield"),
                                          error_result(-25212), Json(nullptr), Json{{"number", 1}}});
    attributes["AXWindow"] = random.chance(0.85)
                                 ? element_result(std::move(window))
                                 : random.pick(std::vector<Json>{element_result("win2"), element_result("body"),
                                                                 string_result("win"), error_result(), Json(nullptr)});
    attributes["AXNumberOfCharacters"] =
        random.chance(0.85)
            ? Json{{"number", count}}
            : random.pick(std::vector<Json>{Json{{"number", count + 5}}, Json{{"number", -1}}, Json{{"number", 3.5}},
                                            Json{{"number", 1e30}}, error_result(), string_result("12")});
    std::int64_t location = random.between(0, count);
    std::int64_t length = random.between(0, count - location);
    // Selections about as long as their cap.
    if (count > 4200 && random.chance(0.4)) {
        location = random.between(0, count - 4097);
        length = random.between(4095, 4097);
    }
    attributes["AXSelectedTextRange"] =
        random.chance(0.85)
            ? Json{{"range", {location, length}}}
            : random.pick(std::vector<Json>{Json{{"range", {count, 1}}}, Json{{"range", {-1, 2}}},
                                            Json{{"range", {0, count + 1}}}, Json{{"range", {count, 0}}},
                                            Json{{"point", {1, 2}}}, error_result()});
    Json element = {{"hash", random.bits()}, {"attributes", attributes}};
    if (text.is_object()) element["text16"] = text["text16"];
    else element["text"] = text;
    // A read that ignores the range it was given, or fails, or answers with
    // something other than text.
    if (random.chance(0.1))
        element["parameterized"]["AXStringForRange"] = random.pick(
            std::vector<Json>{string_result(std::string(50000, 'y')), string_result(repeated("\U0001F600", 9000)),
                              error_result(-25201), Json{{"number", 3}}, Json(nullptr)});
    return element;
}

Json url_types(Random& random) {
    const std::vector<Json> forms = {
        Json::array(),
        Json::parse(R"([{"CFBundleURLSchemes":["https"]}])"),
        Json::parse(R"([{"CFBundleURLSchemes":["mailto"]},{"CFBundleURLSchemes":["http"]}])"),
        Json::parse(R"([{"CFBundleURLSchemes":["HTTPS"]}])"),
        Json::parse(R"([{"CFBundleURLSchemes":["http "]}])"),
        Json::parse(R"([{"CFBundleURLSchemes":["https", 1]}])"),
        Json::parse(R"([{"CFBundleURLSchemes":"https"}])"),
        Json::parse(R"([{"CFBundleURLSchemes":["https"]}, "junk"])"),
        Json::parse(R"({"CFBundleURLSchemes":["https"]})"),
        Json::parse(R"([{"CFBundleURLSchemes":["x-edit"]}])"),
    };
    return random.pick(forms);
}

Json session(Random& random) {
    const std::vector<Json> forms = {
        Json(nullptr),
        Json::object(),
        Json::parse(R"({"CGSSessionScreenIsLocked":true})"),
        Json::parse(R"({"CGSSessionScreenIsLocked":true,"kCGSSessionOnConsoleKey":true})"),
        Json::parse(R"({"CGSSessionScreenIsLocked":false})"),
        Json::parse(R"({"CGSSessionScreenIsLocked":"true"})"),
        Json::parse(R"({"CGSSessionScreenIsLocked":1})"),
        Json::parse(R"({"CGSSessionScreenIsLocked":null})"),
        Json::parse(R"({"cgssessionscreenislocked":true})"),
    };
    // Unlocked most of the time, so that the later gates are reached.
    return random.chance(0.85) ? Json::object() : random.pick(forms);
}

std::optional<Frontmost> frontmost(Random& random, Json& desktop) {
    if (random.chance(0.04)) return std::nullopt;
    // The allowed editor in a good part of the cases, so that the content
    // gate and the capture behind it are reached often.
    const Spelled& id = random.chance(0.4) ? app_ids.front() : random.pick(app_ids);
    Frontmost app;
    Json record = Json::object();
    // The id comes from the bundle identifier, else from the executable's
    // file name, else it is "unknown".
    const int source = id.text.empty() ? 0 : static_cast<int>(random.between(0, 9));
    if (source < 8) {
        record["bundleIdentifier"] = id.text;
        app.id = id.text;
        app.id_lower = id.lower;
    } else if (source == 8) {
        record["executableURL"] = random.chance(0.5)
                                      ? "file:///Applications/X.app/Contents/MacOS/" + percent_encoded(id.text)
                                      : "/opt/apps/" + id.text + (random.chance(0.5) ? "/" : "");
        app.id = id.text;
        app.id_lower = id.lower;
    } else {
        app.id = app.id_lower = "unknown";
    }
    if (random.chance(0.8)) {
        const Spelled& name = random.pick(app_names);
        record["localizedName"] = name.text;
        app.name = name.text;
        app.name_lower = name.lower;
    } else {
        app.name = app.id;
        app.name_lower = app.id_lower;
    }
    app.pid = static_cast<std::int32_t>(
        random.pick(std::vector<std::int64_t>{0, 1, 412, -1, std::numeric_limits<std::int32_t>::max(),
                                              std::numeric_limits<std::int32_t>::min(), random.between(2, 99999)}));
    record["processIdentifier"] = random.chance(0.8) ? Json(app.pid) : Json(static_cast<double>(app.pid));
    if (random.chance(0.75)) record["bundleURL"] = "file:///Applications/X.app/";
    if (random.chance(0.75))
        record["bundle"] = random.chance(0.85) ? Json{{"CFBundleURLTypes", url_types(random)}} : Json::object();
    desktop["frontmost"] = record;
    return app;
}

Json elements(Random& random) {
    const std::uint64_t window_hash = random.bits();
    Json app_attributes = Json::object();
    app_attributes["AXFocusedWindow"] =
        random.chance(0.85) ? element_result("win")
                            : random.pick(std::vector<Json>{element_result("body"), error_result(-25212), Json(nullptr),
                                                            string_result("win")});
    app_attributes["AXFocusedUIElement"] =
        random.chance(0.5)
            ? element_result("body")
            : random.pick(std::vector<Json>{element_result("body"), element_result("body"), element_result("secure"),
                                            element_result("secure"), element_result("other"), element_result("win"),
                                            error_result(), Json(nullptr)});
    Json secure = text_area(random, "win", true);
    secure["text"] = "hunter2";
    secure.erase("text16");
    // A readable text area, but of another window: its text is never read,
    // so it needs none of the long ones.
    Json other = text_area(random, "win2", false);
    other["text"] = "other window";
    other.erase("text16");
    return {
        {"app", {{"attributes", app_attributes}}},
        {"win",
         {{"hash", window_hash},
          {"attributes", {{"AXTitle", window_text(random)}, {"AXDocument", window_text(random)}}}}},
        // Another window, sometimes with the same hash as the focused one.
        {"win2",
         {{"hash", random.chance(0.5) ? window_hash : random.bits()},
          {"attributes", {{"AXTitle", string_result("Other")}}}}},
        {"body", text_area(random, "win", random.chance(0.25))},
        {"secure", secure},
        {"other", other},
    };
}

Json excluded_apps(Random& random, const std::optional<Frontmost>& app) {
    if (random.chance(0.6)) return nullptr;
    const std::string id = app ? app->id_lower : "x";
    const std::string name = app ? app->name_lower : "x";
    const std::string original = app ? app->id : "X";
    const std::vector<std::string> entries = {id,         nfd(id),  nfc(id),  name,
                                              nfd(name),  original, id + " ", id.empty() ? "a" : id.substr(1),
                                              "textedit", "",       "safari"};
    Json list = Json::array();
    for (std::int64_t i = random.between(0, 3); i > 0; --i) list.push_back(random.pick(entries));
    if (random.chance(0.1)) list.push_back(1);
    if (random.chance(0.05)) return id;
    return list;
}

Json own_pid(Random& random, const std::optional<Frontmost>& app) {
    const std::int64_t pid = app ? app->pid : 412;
    switch (random.between(0, 11)) {
        case 0:
        case 1:
        case 2: return pid;
        case 3: return static_cast<double>(pid);
        case 4: return static_cast<double>(pid) + 0.5;
        case 5: return pid + 1;
        case 6: return std::to_string(pid);
        case 7: return true;
        case 8: return 2147483648LL + (pid == 0 ? 0 : pid % 2);
        case 9: return -2147483649.0;
        case 10: return 1e300;
        default: return nullptr;
    }
}

Json content_apps(Random& random) {
    if (random.chance(0.5)) return Json::array({content_entry});
    const std::vector<Json> forms = {
        Json::array({"x", content_entry}),
        Json::array({content_app}),
        Json::array({"COM.APPLE.TEXTEDIT"}),
        Json::array({content_entry + " "}),
        Json::array({content_entry, 1}),
        Json(content_entry),
        Json::array(),
        Json(nullptr),
    };
    return random.pick(forms);
}

std::string request(Random& random, const std::optional<Frontmost>& app) {
    if (random.chance(0.04)) return random.pick(std::vector<std::string>{"[]", "{", "{}{}", "null"});
    Json value = Json::object();
    if (Json list = excluded_apps(random, app); !list.is_null()) value["excludedApps"] = list;
    if (random.chance(0.3)) value["ownPid"] = own_pid(random, app);
    if (random.chance(0.25))
        value["identityOnly"] = random.pick(std::vector<Json>{Json(true), Json(false), Json(1), Json("true")});
    if (Json list = content_apps(random); !list.is_null()) value["contentApps"] = list;
    if (random.chance(0.1)) value["contentApp"] = Json::array({content_entry});
    return value.dump();
}

Case generate(std::uint64_t seed) {
    Random random(seed);
    Case c;
    c.desktop = Json::object();
    if (Json s = session(random); !s.is_null()) c.desktop["session"] = s;
    c.app = frontmost(random, c.desktop);
    c.desktop["trusted"] = random.chance(0.8);
    c.desktop["elements"] = elements(random);
    for (int i = 0; i < requests_per_case; ++i) c.requests.push_back(request(random, c.app));
    return c;
}

// ---------------------------------------------------------------- the oracle

const Json* member(const Json& value, const std::string& key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() || found->is_null() ? nullptr : &*found;
}

// The attribute result scripted for an element, or nothing.
const Json* attribute(const Json& desktop, const std::string& element, const std::string& name) {
    const Json* elements = member(desktop, "elements");
    const Json* found = elements ? member(*elements, element) : nullptr;
    const Json* attributes = found ? member(*found, "attributes") : nullptr;
    return attributes ? member(*attributes, name) : nullptr;
}

std::optional<std::string> attribute_of_form(const Json& desktop, const std::string& element, const std::string& name,
                                             const char* form) {
    const Json* result = attribute(desktop, element, name);
    const Json* value = result ? member(*result, form) : nullptr;
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> strings(const Json* value) {
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const Json& entry : *value) {
        if (!entry.is_string()) return std::nullopt;
        list.push_back(entry.get<std::string>());
    }
    return list;
}

bool lists_equal_text(const std::optional<std::vector<std::string>>& list, const std::string& text) {
    if (!list) return false;
    const std::string wanted = nfc(text);
    return std::any_of(list->begin(), list->end(), [&](const std::string& entry) { return nfc(entry) == wanted; });
}

// A number that is integral and within signed 32 bits.
std::optional<std::int64_t> exact_int32(const Json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    const double d = value->get<double>();
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return std::nullopt;
    if (d != static_cast<double>(static_cast<std::int64_t>(d))) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

bool declares_web_scheme(const Json& desktop) {
    const Json* app = member(desktop, "frontmost");
    if (!app || !member(*app, "bundleURL")) return false;
    const Json* bundle = member(*app, "bundle");
    const Json* types = bundle ? member(*bundle, "CFBundleURLTypes") : nullptr;
    if (!types || !types->is_array()) return false;
    if (!std::all_of(types->begin(), types->end(), [](const Json& t) { return t.is_object(); })) return false;
    for (const Json& type : *types) {
        const auto schemes = strings(member(type, "CFBundleURLSchemes"));
        if (schemes && std::any_of(schemes->begin(), schemes->end(),
                                   [](const std::string& s) { return s == "http" || s == "https"; }))
            return true;
    }
    return false;
}

bool named_browser(const std::string& lower_id) {
    for (const char* name : {"chrome", "chromium", "safari", "firefox", "edge", "brave", "opera", "arc", "zen"})
        if (lower_id.find(name) != std::string::npos) return true;
    return false;
}

// What the rules say of one request.
struct Expected {
    enum class Shape { unavailable, locked, no_frontmost, excluded, identity, window_stage } shape = Shape::identity;
    bool browser = false;
    bool content_gate = false;  // the request lets this application's text through
    bool screen_locked = false;
};

Expected expected(const Case& c, const std::string& line) {
    Expected e;
    const Json request = Json::parse(line, nullptr, false);
    if (!request.is_object()) {
        e.shape = Expected::Shape::unavailable;
        return e;
    }
    const Json* session = member(c.desktop, "session");
    const Json* locked = session ? member(*session, "CGSSessionScreenIsLocked") : nullptr;
    if (locked && locked->is_boolean() && locked->get<bool>()) {
        e.shape = Expected::Shape::locked;
        e.screen_locked = true;
        return e;
    }
    if (!c.app) {
        e.shape = Expected::Shape::no_frontmost;
        return e;
    }
    const Frontmost& app = *c.app;
    if (app.id == login_window) {
        e.shape = Expected::Shape::locked;
        return e;
    }
    const auto excluded = strings(member(request, "excludedApps"));
    const auto own = exact_int32(member(request, "ownPid"));
    if (lists_equal_text(excluded, app.id_lower) || lists_equal_text(excluded, app.name_lower) ||
        (own && *own == app.pid)) {
        e.shape = Expected::Shape::excluded;
        return e;
    }
    e.browser = declares_web_scheme(c.desktop) || named_browser(app.id_lower);
    const Json* identity_only = member(request, "identityOnly");
    e.shape = e.browser || (identity_only && identity_only->is_boolean() && identity_only->get<bool>())
                  ? Expected::Shape::identity
                  : Expected::Shape::window_stage;
    const auto content = strings(member(request, "contentApps"));
    e.content_gate = app.id == content_app && content &&
                     std::find(content->begin(), content->end(), content_entry) != content->end();
    return e;
}

// ------------------------------------------------------------------ running

struct Served {
    std::vector<std::string> replies;
    std::vector<std::vector<Json>> calls;  // per request, without the end line
    std::vector<Json> ends;
    std::string diagnostics;
    std::string content_application;  // as the scripted desktop names it
};

// A file in memory, named by a path that any open() takes: the cases never
// touch the disk, which would be most of their cost.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view content) : fd_(::memfd_create("foveal-property", MFD_CLOEXEC)) {
        if (fd_ < 0) ADD_FAILURE() << "memfd_create failed";
        for (std::size_t done = 0; fd_ >= 0 && done < content.size();) {
            const ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
            if (n <= 0) {
                ADD_FAILURE() << "cannot write a memory file";
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
    std::string content() const {
        std::string text;
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return text;
    }

private:
    int fd_;
};

Served serve(const Case& c) {
    const MemoryFile desktop_file(c.desktop.dump());
    const MemoryFile trace_file("");
    std::string input;
    for (const std::string& line : c.requests) input += line + "\n";
    Served served;
    std::ostringstream diagnostics;
    {
        sim::ScriptedDesktop desktop(desktop_file.path(), trace_file.path(), diagnostics);
        served.content_application = desktop.content_application_id();
        const MemoryFile requests(input);
        const int fd = ::open(requests.path().c_str(), O_RDONLY | O_CLOEXEC);
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        channel::serve(snapshot::read, desktop, fd, out);
        std::fclose(out);
        ::close(fd);
        served.replies = e2e::split_lines(std::string(buffer, size));
        std::free(buffer);
    }
    served.diagnostics = diagnostics.str();
    std::vector<Json> current;
    for (const std::string& line : e2e::split_lines(trace_file.content())) {
        Json value = Json::parse(line, nullptr, false);
        if (value.contains("end")) {
            served.ends.push_back(value);
            served.calls.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(std::move(value));
        }
    }
    return served;
}

// The case as it can be read in a failure message: long strings shortened.
Json abridged(Json value) {
    if (value.is_string() && value.get_ref<const std::string&>().size() > 80) {
        const std::string& text = value.get_ref<const std::string&>();
        std::size_t cut = 40;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        return text.substr(0, cut) + "...(" + std::to_string(text.size()) + " bytes)";
    }
    if (value.is_array() && value.size() > 40) return "[...(" + std::to_string(value.size()) + " entries)]";
    if (value.is_structured())
        for (auto& item : value) item = abridged(item);
    return value;
}

std::string describe(std::uint64_t seed, const Case& c, std::size_t request) {
    return "seed " + std::to_string(seed) + ", request " + std::to_string(request) + ": " + c.requests[request] +
           "\n  desktop: " + abridged(c.desktop).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::set<std::string> keys_of(const Json& value) {
    std::set<std::string> keys;
    for (const auto& item : value.items()) keys.insert(item.key());
    return keys;
}

bool is_accessibility_call(const Json& call) {
    const std::string name = call.value("call", "");
    return name.rfind("AX", 0) == 0 || name == "CFHash" || name == "CFEqual";
}

// Checks every property of one request; returns false after the first failure.
bool check_request(std::uint64_t seed, const Case& c, const Served& served, std::size_t i, const Json& reply) {
    const auto where = [&] { return describe(seed, c, i); };
    const std::string& line = served.replies.at(i);
    const std::vector<Json>& calls = served.calls.at(i);
    const Expected e = expected(c, c.requests[i]);
    using Shape = Expected::Shape;

    // Nothing handed out during the request outlives its reply.
    if (served.ends.at(i) != Json{{"end", i}, {"live", 0}}) {
        ADD_FAILURE() << "end line " << served.ends.at(i).dump() << "\n  " << where();
        return false;
    }
    if (!reply.is_object()) {
        ADD_FAILURE() << "reply is no JSON object: " << line << "\n  " << where();
        return false;
    }
    const auto fail = [&](const std::string& what) {
        ADD_FAILURE() << what << "\n  reply: " << abridged(reply).dump() << "\n  " << where();
        return false;
    };
    const auto exactly = [&](const char* reason) { return line == std::string(R"({"reason":")") + reason + "\"}"; };

    // A locked screen or the login window: the bare reason, and the screen
    // lock stops everything after the session dictionary.
    if ((e.shape == Shape::locked) != exactly("locked"))
        return fail("locked iff the screen is locked or the login window is in front");
    if (e.shape == Shape::locked) {
        // Past the lock itself, only the frontmost application's id may be
        // looked at, and only when the screen is not locked.
        const bool screen_locked = !c.app || c.app->id != login_window || e.screen_locked;
        for (std::size_t n = 0; n < calls.size(); ++n)
            if (n > 1 || calls[n]["call"] != (n == 0 ? "CGSessionCopyCurrentDictionary" : "frontmostApplication") ||
                (n == 1 && screen_locked))
                return fail("a locked desktop was asked " + calls[n].dump());
        return true;
    }
    // An excluded application or the parent: the bare reason, and neither
    // its bundle nor its accessibility is touched.
    if ((e.shape == Shape::excluded) != exactly("excluded")) return fail("excluded iff listed or the parent's process");
    if (e.shape == Shape::excluded) {
        for (const Json& call : calls)
            if (call["call"] == "NSBundle.initWithURL" || is_accessibility_call(call))
                return fail("an excluded application was asked " + call.dump());
        return true;
    }
    if (e.shape == Shape::unavailable) return exactly("unavailable") ? true : fail("a refused line");
    if (e.shape == Shape::no_frontmost) return exactly("no-window") ? true : fail("no frontmost application");

    const Frontmost& app = *c.app;
    if (reply.value("appId", Json()) != app.id || reply.value("appName", Json()) != app.name ||
        reply.value("pid", Json()) != app.pid || reply.value("browser", Json()) != e.browser)
        return fail("identity is not the frontmost application's");
    const std::set<std::string> identity_keys = {"appId", "appName", "browser", "pid"};
    if (e.shape == Shape::identity) {
        // A browser's reply holds its identity alone, and nothing of it is
        // read through accessibility.
        if (keys_of(reply) != identity_keys) return fail("an identity-only reply holds more than the identity");
        for (const Json& call : calls)
            if (is_accessibility_call(call)) return fail("an identity-only request asked " + call.dump());
        return true;
    }

    // Content only for the allowed editor, exactly, when the request lists it.
    const bool trusted = c.desktop["trusted"].get<bool>();
    const auto window = attribute_of_form(c.desktop, "app", "AXFocusedWindow", "element");
    if (reply.contains("content") && !e.content_gate) return fail("content for an application the gate keeps out");
    if (e.content_gate && (!trusted || window) && !reply.contains("content"))
        return fail("no content record although the gate is open");

    // Texts within their caps.
    if (reply.contains("content")) {
        const Json& content = reply["content"];
        if (content["body"].get<std::string>().size() > body_cap) return fail("body over its cap");
        if (content["selection"].get<std::string>().size() > selection_cap) return fail("selection over its cap");
    }
    for (const char* key : {"title", "url"})
        if (reply.contains(key) && grapheme_clusters(reply[key].get<std::string>()) > window_text_cap)
            return fail(std::string(key) + " over its cap");

    // Which text areas may be asked what. Only the focused element is looked
    // at; a secure one is never asked for its window, size or text; text is
    // read only from a text area of the focused window, within the caps.
    const auto focused = attribute_of_form(c.desktop, "app", "AXFocusedUIElement", "element");
    const auto is_secure = [&](const std::string& element) {
        return attribute_of_form(c.desktop, element, "AXSubrole", "string") == "AXSecureTextField";
    };
    const bool may_ask_window = e.content_gate && trusted && window && focused &&
                                attribute_of_form(c.desktop, *focused, "AXRole", "string") == "AXTextArea" &&
                                !is_secure(*focused);
    const bool may_read = may_ask_window && attribute_of_form(c.desktop, *focused, "AXWindow", "element") == *window;
    std::int64_t asked = 0;
    for (const Json& call : calls) {
        const std::string name = call.value("call", "");
        const std::string element = call.value("element", "");
        const std::string attr = call.value("attribute", "");
        const bool text_read = name == "AXUIElementCopyParameterizedAttributeValue";
        const bool size_read = attr == "AXNumberOfCharacters" || attr == "AXSelectedTextRange";
        if ((text_read || size_read || attr == "AXWindow") && is_secure(element))
            return fail("a secure field was asked " + call.dump());
        if (attr == "AXWindow" && !(may_ask_window && element == *focused))
            return fail("asked for the window of an element it must not look at: " + call.dump());
        if ((text_read || size_read) && !(may_read && element == *focused))
            return fail("asked for the text of an element it must not read: " + call.dump());
        if (text_read) asked += call["range"][1].get<std::int64_t>();
    }
    if (asked > static_cast<std::int64_t>(body_cap + selection_cap))
        return fail("asked for " + std::to_string(asked) + " characters in one request");
    return true;
}

TEST(PrivacyProperties, HoldOnGeneratedDesktopsAndRequests) {
    // How often each outcome came up: a property holds for real only where
    // its case was generated, so every one of them must have been.
    std::map<std::string, int> seen;
    int failed_cases = 0;
    for (int n = 0; n < case_count && failed_cases < 3; ++n) {
        const std::uint64_t seed = first_seed + static_cast<std::uint64_t>(n);
        const Case c = generate(seed);
        const Served served = serve(c);
        // The generator aims its near misses at the scripted desktop's one
        // content application.
        ASSERT_EQ(served.content_application, content_app);
        bool ok = served.replies.size() == c.requests.size() && served.calls.size() == c.requests.size() &&
                  served.diagnostics.empty();
        if (!ok) ADD_FAILURE() << "not one reply and one end line per request\n  " << describe(seed, c, 0);
        for (std::size_t i = 0; ok && i < c.requests.size(); ++i) {
            const Json reply = Json::parse(served.replies[i], nullptr, false);
            ok = check_request(seed, c, served, i, reply);
            if (reply.is_object() && reply.contains("reason")) ++seen["reason " + reply["reason"].get<std::string>()];
            if (reply.is_object() && reply.value("browser", false)) ++seen["browser"];
            if (c.app && c.app->id == login_window) ++seen["login window"];
            if (!reply.is_object() || !reply.contains("content")) continue;
            const Json& content = reply["content"];
            ++seen["content " + content["status"].get<std::string>()];
            if (content["truncated"] == true) ++seen["truncated"];
            if (content["body"].get<std::string>().size() + 3 > body_cap) ++seen["body at its cap"];
            if (content["selection"].get<std::string>().size() + 3 > selection_cap) ++seen["selection at its cap"];
        }
        if (c.app && c.app->id == content_app &&
            attribute_of_form(c.desktop, "app", "AXFocusedUIElement", "element") == "secure")
            ++seen["secure field focused"];
        if (!ok) ++failed_cases;
    }
    for (const char* outcome :
         {"reason locked", "reason excluded", "reason no-window", "reason permission", "reason unavailable", "browser",
          "login window", "content captured", "content unsupported", "content permission", "truncated",
          "body at its cap", "selection at its cap", "secure field focused"})
        EXPECT_GT(seen[outcome], 0) << "no generated case gave: " << outcome;
}

}  // namespace
}  // namespace foveal::property
