#include "platform/sim/scripted_desktop.h"

#include <cassert>
#include <utility>
#include <variant>

#include "common/json_values.h"
#include "common/readiness.h"
#include "platform/macos_terms/accessibility.h"
#include "platform/macos_terms/session.h"
#include "platform/sim/attribute_names.h"
#include "platform/sim/objects.h"
#include "platform/sim/trace.h"

namespace foveal::sim {
namespace {

using platform::AttributeResult;
using platform::Range;

// Merges several lambdas into one callable by inheriting from each and exposing all their call
// operators. std::visit then picks a handler by the type of the alternative, and an alternative
// without a handler does not compile.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Lets `Overloaded{...}` deduce the lambda types, which have no names to write out.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// What a failed reload leaves: a desktop with nothing on it.
std::shared_ptr<const DesktopFile> empty_file() {
    auto file = std::make_shared<DesktopFile>();
    // One blank desktop rather than an empty list, because for_request() has to return a reference
    // to some desktop. Its defaults mean no session, no frontmost application and not trusted.
    file->desktops.emplace_back();
    return file;
}

void add_element_name(Trace::Line& line, const platform::Object& object) {
    if (const ElementObject* element = as_element(object)) line["element"] = element->element().name;
}

// Written as location and length, not start and end: location 4 with length 10 becomes [4, 10].
Trace::Line range_json(Range range) { return Trace::Line::array({range.location, range.length}); }

AttributeResult error(platform::Error kind) { return {kind, nullptr}; }

AttributeResult answer(const AttributeAnswer& scripted, const std::shared_ptr<const Desktop>& desktop,
                       const std::shared_ptr<LiveCount>& live) {
    return std::visit(
        Overloaded{
            [](const ErrorAnswer& answer) { return error(macos_terms::error_of(answer.code)); },
            [](const NoValue&) { return error(platform::Error::none); },
            [&](const StringAnswer& answer) {
                return AttributeResult{platform::Error::none, ValueObject::string_in(desktop, answer.text, live)};
            },
            [&](const NumberAnswer& answer) {
                return AttributeResult{platform::Error::none, ValueObject::number(answer.integer, live)};
            },
            [&](const BooleanAnswer&) {
                return AttributeResult{platform::Error::none, ValueObject::boolean(live)};
            },
            [&](const ElementAnswer& answer) {
                const Element* element = desktop->find_element(answer.name);
                assert(element && "a checked desktop file names only elements it has");
                return AttributeResult{platform::Error::none, std::make_unique<ElementObject>(desktop, *element, live)};
            },
            [&](const RangeAnswer& answer) {
                return AttributeResult{platform::Error::none, ValueObject::range(answer.range, live)};
            },
            [&](const PointAnswer&) {
                return AttributeResult{platform::Error::none, ValueObject::other(live)};
            },
        },
        scripted);
}

// The units [location, location + length) of `text`, cut at its end; nothing
// when the range does not start inside or at the end of the text.
std::optional<std::u16string_view> units_in_range(std::u16string_view text, Range range) {
    const auto size = static_cast<std::int64_t>(text.size());
    // A location equal to the size is allowed: in a text of 5 units, location 5 gives an empty
    // view and location 6 gives nothing.
    if (range.location < 0 || range.length < 0 || range.location > size) return std::nullopt;
    // Compared this way round so that a huge length cannot overflow.
    const std::int64_t count = std::min(range.length, size - range.location);
    // In a text of 5 units, location 3 with length 10 gives min(10, 5 - 3) = 2 units. The checks
    // above keep both casts lossless and the start within the text, so substr cannot throw. Units
    // are UTF-16 code units, so a cut may split a surrogate pair.
    return text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(count));
}

AttributeResult string_for_range(const ElementObject& asked, const platform::Object& parameter,
                                 const std::shared_ptr<LiveCount>& live) {
    const Element& element = asked.element();
    if (!element.text) return error(platform::Error::attribute_unsupported);
    const std::optional<Range> range = parameter.range_value();
    if (!range) return error(platform::Error::illegal_argument);
    const std::optional<std::u16string_view> units = units_in_range(*element.text, *range);
    if (!units) return error(platform::Error::illegal_argument);
    return {platform::Error::none, ValueObject::string_in(asked.desktop(), *units, live)};
}

}  // namespace

ScriptedDesktop::ScriptedDesktop(std::string desktop_path, std::optional<std::string> trace_path,
                                 std::ostream& diagnostics, std::string_view content_application)
    : desktop_path_(std::move(desktop_path)),
      // Set before the file is first read, so that no change after that read
      // goes unseen.
      watch_(desktop_path_), diagnostics_(diagnostics), content_application_(content_application),
      stamp_(stamp_of(desktop_path_)), last_look_(stamp_), file_(load_desktop_file(desktop_path_)),
      live_(std::make_shared<LiveCount>()),
      trace_(trace_path ? std::make_shared<Trace>(*trace_path) : std::make_shared<Trace>()) {}

ScriptedDesktop::~ScriptedDesktop() = default;

long ScriptedDesktop::live_objects() const { return live_->value; }

bool ScriptedDesktop::reload_if_changed() {
    // A watched file is read again whenever its name was touched: a rewrite
    // within one tick of the file system's clock keeps size and time.
    const bool watched = watch_.watching();
    if (!watch_.maybe_changed()) return false;
    const FileStamp now = stamp_of(desktop_path_);
    if (!watched && now == stamp_) return false;
    // Remembered before reading, so that a bad file is reported once, not
    // before every request until it changes again.
    stamp_ = now;
    try {
        file_ = load_desktop_file(desktop_path_);
    } catch (const DesktopFileError& failure) {
        diagnostics_ << failure.what() << '\n' << std::flush;
        file_ = empty_file();
    }
    return true;
}

bool ScriptedDesktop::change_settled() {
    if (watch_.watching()) return watch_.change_completed();
    // Without a watch nothing tells that a writer has finished: a new stamp
    // counts as a completed change once it held for one look (the next, a
    // tenth of a second later), so that a file being written in place is not
    // read half-written.
    const FileStamp now = stamp_of(desktop_path_);
    const bool settled = now == last_look_;
    last_look_ = now;
    return settled;
}

std::shared_ptr<const Desktop> ScriptedDesktop::current_desktop() const {
    // The pointer refers to one desktop but shares ownership of the whole file, so holding it
    // keeps every desktop of that file alive.
    return {file_, &file_->for_request(request_)};
}

// Must come before the request's other calls. Reloading here and not within those calls lets a
// whole request see one version of the file.
void ScriptedDesktop::request_begins() { reload_if_changed(); }

void ScriptedDesktop::request_ended() {
    trace_->record([&] {
        Trace::Line line;
        line["end"] = request_;
        line["live"] = live_->value;
        return line;
    });
    // Advanced after the record, so the line carries the number of the request that just ended.
    ++request_;
}

// Returns at once whatever the duration, since the desktop changes between requests and not while
// one waits.
void ScriptedDesktop::run_loop_slice(double) {}

platform::WaitEnd ScriptedDesktop::wait_for_file_or_input(int input, std::chrono::steady_clock::time_point deadline) {
    // Without a watch the file's stamp is compared a few times a second:
    // nothing else would tell of a change.
    constexpr auto unwatched_check = std::chrono::milliseconds(100);
    for (;;) {
        if (change_settled() && reload_if_changed()) return platform::WaitEnd::announced;
        const int watched = watch_.descriptor();
        const auto until =
            watched >= 0 ? deadline : std::min(deadline, std::chrono::steady_clock::now() + unwatched_check);
        const int descriptors[] = {input, watched};
        const auto ready = common::first_readable(descriptors, until);
        if (ready && ready->index == 0) return platform::WaitEnd::input;
        if (!ready && std::chrono::steady_clock::now() >= deadline) return platform::WaitEnd::deadline;
    }
}

platform::WaitEnd ScriptedDesktop::wait_for_announcement(int input, std::chrono::steady_clock::time_point deadline) {
    const platform::WaitEnd end = wait_for_file_or_input(input, deadline);
    trace_->record([&] {
        Trace::Line line = Trace::call("waitForAnnouncement");
        line["ended"] = end == platform::WaitEnd::announced ? "announced"
                        : end == platform::WaitEnd::input   ? "input"
                                                            : "deadline";
        return line;
    });
    return end;
}

platform::ScreenLock ScriptedDesktop::screen_lock() {
    trace_->record([] { return Trace::call("CGSessionCopyCurrentDictionary"); });
    const auto desktop = current_desktop();
    if (!desktop->session) return macos_terms::screen_lock_of(std::nullopt);
    // A dictionary entry as the platform gives it: JSON null is no value at all.
    const auto* locked = common::present_member(*desktop->session, macos_terms::screen_locked_key);
    return macos_terms::screen_lock_of(locked ? std::optional(*locked) : std::nullopt);
}

std::unique_ptr<platform::RunningApplication> ScriptedDesktop::frontmost_application() {
    trace_->record([] { return Trace::call("frontmostApplication"); });
    const auto desktop = current_desktop();
    if (!desktop->frontmost) return nullptr;
    return std::make_unique<ApplicationObject>(std::shared_ptr<const Application>(desktop, &*desktop->frontmost),
                                               trace_, live_);
}

bool ScriptedDesktop::process_trusted() {
    trace_->record([] { return Trace::call("AXIsProcessTrusted"); });
    return current_desktop()->trusted;
}

// `pid` goes into the trace but does not choose the element: every pid yields the application
// element of the current desktop.
platform::Ref ScriptedDesktop::create_application_element(std::int32_t pid) {
    trace_->record([&] {
        Trace::Line line = Trace::call("AXUIElementCreateApplication");
        line["pid"] = pid;
        return line;
    });
    const auto desktop = current_desktop();
    return std::make_unique<ElementObject>(desktop, desktop->application_element(), live_);
}

platform::Error ScriptedDesktop::set_messaging_timeout(const platform::Object& element, float seconds) {
    trace_->record([&] {
        Trace::Line line = Trace::call("AXUIElementSetMessagingTimeout");
        add_element_name(line, element);
        line["seconds"] = static_cast<double>(seconds);
        return line;
    });
    return platform::Error::none;
}

AttributeResult ScriptedDesktop::copy_attribute(const platform::Object& element, platform::Attribute attribute) {
    return copy_named_attribute(element, attribute_name(attribute));
}

platform::Role ScriptedDesktop::role(const platform::Object& element) {
    return macos_terms::role_of(
        [&](macos_terms::RoleAttribute attribute) { return copy_named_attribute(element, attribute_name(attribute)); });
}

AttributeResult ScriptedDesktop::copy_named_attribute(const platform::Object& element, std::string_view attribute) {
    trace_->record([&] {
        Trace::Line line = Trace::call("AXUIElementCopyAttributeValue");
        add_element_name(line, element);
        line["attribute"] = attribute;
        return line;
    });
    const ElementObject* asked = as_element(element);
    if (!asked) return error(platform::Error::illegal_argument);
    const AttributeTable& attributes = asked->element().attributes;
    const auto found = attributes.find(attribute);
    if (found == attributes.end()) return error(platform::Error::attribute_unsupported);
    return answer(found->second, asked->desktop(), live_);
}

AttributeResult ScriptedDesktop::copy_parameterized_attribute(const platform::Object& element,
                                                              platform::ParameterizedAttribute asked_for,
                                                              const platform::Object& parameter) {
    const std::string_view attribute = attribute_name(asked_for);
    trace_->record([&] {
        Trace::Line line = Trace::call("AXUIElementCopyParameterizedAttributeValue");
        add_element_name(line, element);
        line["attribute"] = attribute;
        if (const auto range = parameter.range_value()) line["range"] = range_json(*range);
        return line;
    });
    const ElementObject* asked = as_element(element);
    if (!asked) return error(platform::Error::illegal_argument);
    const AttributeTable& parameterized = asked->element().parameterized;
    if (const auto found = parameterized.find(attribute); found != parameterized.end())
        return answer(found->second, asked->desktop(), live_);
    switch (asked_for) {
        case platform::ParameterizedAttribute::string_for_range: return string_for_range(*asked, parameter, live_);
    }
    return error(platform::Error::attribute_unsupported);
}

platform::Ref ScriptedDesktop::create_range_value(Range range) {
    trace_->record([&] {
        Trace::Line line = Trace::call("AXValueCreate");
        line["range"] = range_json(range);
        return line;
    });
    return ValueObject::range(range, live_);
}

std::uint64_t ScriptedDesktop::hash(const platform::Object& element) {
    trace_->record([&] {
        Trace::Line line = Trace::call("CFHash");
        add_element_name(line, element);
        return line;
    });
    const ElementObject* hashed = as_element(element);
    // Objects that are no elements hash to 0. A hash does not settle identity: equal() compares
    // names.
    return hashed ? hashed->element().hash : 0;
}

bool ScriptedDesktop::equal(const platform::Object& value, const platform::Object& element) {
    trace_->record([&] {
        Trace::Line line = Trace::call("CFEqual");
        add_element_name(line, element);
        return line;
    });
    const ElementObject* left = as_element(value);
    const ElementObject* right = as_element(element);
    // Names are compared rather than addresses, so an element fetched before a reload equals its
    // namesake fetched after it. If either side is no element the answer is false, even for an
    // object compared with itself.
    return left && right && left->element().name == right->element().name;
}

}  // namespace foveal::sim
