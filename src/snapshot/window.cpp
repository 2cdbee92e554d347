#include "snapshot/window.h"

#include <cassert>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "capture/excerpt.h"
#include "common/utf.h"

namespace foveal::snapshot {
namespace {

using platform::Attribute;
using platform::Kind;
using records::Reason;

constexpr float messaging_timeout_seconds = 0.25f;

// Building a break iterator loads its rules; it is made once and reused.
icu::BreakIterator* character_breaks() {
    static const std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return breaks.get();
}

}  // namespace

std::u16string_view first_characters(std::u16string_view text, std::size_t count) {
    // Every character takes at least one code unit.
    if (text.size() <= count) return text;
    icu::BreakIterator* breaks = character_breaks();
    if (!breaks) return text.substr(0, count);
    const icu::UnicodeString alias(false, text.data(), static_cast<int32_t>(text.size()));
    breaks->setText(alias);
    breaks->first();
    const int32_t end = breaks->next(static_cast<int32_t>(count));
    return end == icu::BreakIterator::DONE ? text : text.substr(0, static_cast<std::size_t>(end));
}

std::optional<std::string> window_text(platform::Platform& platform, const platform::Object& window,
                                       Attribute attribute) {
    const auto result = platform.copy_attribute(window, attribute);
    const auto* value = platform::value_of_kind(result, Kind::string);
    if (!value) return std::nullopt;
    return common::to_utf8(first_characters(*value->string_value(), window_text_cap));
}

records::Reply with_window_details(records::Reply reply, platform::Platform& platform,
                                   const platform::RunningApplication& app, bool content) {
    const platform::Ref application = platform.create_application_element(app.process_identifier());
    assert(application && "the platform makes an application element for any process id");
    platform.set_messaging_timeout(*application, messaging_timeout_seconds);
    const auto focused_window = platform.copy_attribute(*application, Attribute::focused_window);
    const auto* window = platform::value_of_kind(focused_window, Kind::element);
    if (!window) {
        reply.reason = Reason::no_window;
        return reply;
    }
    reply.window_id = std::to_string(platform.hash(*window));
    reply.title = window_text(platform, *window, Attribute::title);
    reply.url = window_text(platform, *window, Attribute::document);
    if (content) reply.content = capture::excerpt(platform, *application, *window);
    return reply;
}

}  // namespace foveal::snapshot
