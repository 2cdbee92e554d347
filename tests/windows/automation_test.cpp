// UI Automation's focused element through the stand-in: the order of the
// reads (process, password, and only then the text pattern) and the text
// offsets the backend counts with the provider's own moves.
#include <gtest/gtest.h>

#include "platform/windows/automation_focus.h"
#include "platform/windows/element_text.h"
#include "platform/windows/objects.h"
#include "standin_world.h"

namespace foveal::windows {
namespace {

nlohmann::json focused(nlohmann::json element) {
    return {{"session", "unlocked"}, {"automation", {{"focused", std::move(element)}}}};
}

TEST(Automation, AnotherProcesssFocusIsNoneOfTheApplications) {
    const testing::StandinWorld world(focused({{"process", 4242}, {"password", false}, {"text", "x"}}));
    const auto automation = create_automation();
    ASSERT_TRUE(automation);
    EXPECT_FALSE(automation_focus(*automation, GetCurrentProcessId()));
    EXPECT_EQ(world.calls(), "GetFocusedElement\nProcessId\n");
}

TEST(Automation, APasswordOrAnElementThatCannotSayIsNeverAskedForText) {
    for (const nlohmann::json& password : {nlohmann::json(true), nlohmann::json()}) {
        const testing::StandinWorld world(
            focused({{"process", GetCurrentProcessId()}, {"password", password}, {"text", "hunter2"}}));
        const auto automation = create_automation();
        const auto focus = automation_focus(*automation, GetCurrentProcessId());
        ASSERT_TRUE(focus);
        EXPECT_TRUE(focus->password);
        EXPECT_FALSE(focus->text);
        const AutomationElement element(std::move(*const_cast<AutomationFocus*>(&*focus)));
        const common::Deadline deadline = common::Deadline::in_ms(1000);
        EXPECT_EQ(ElementText(element, deadline).role(), platform::Role::secure_text_field);
        EXPECT_EQ(ElementText(element, deadline).text_in({0, 7}), std::nullopt);
        EXPECT_EQ(world.calls(), "GetFocusedElement\nProcessId\nIsPassword\n") << password.dump();
    }
}

TEST(Automation, CountsSelectsAndReadsRangesOfTheDocument) {
    const testing::StandinWorld world(focused({{"process", GetCurrentProcessId()},
                                               {"password", false},
                                               {"controlType", 50030},
                                               {"text", "The quick brown fox"},
                                               {"selection", {4, 5}}}));
    const auto automation = create_automation();
    auto focus = automation_focus(*automation, GetCurrentProcessId());
    ASSERT_TRUE(focus);
    ASSERT_TRUE(focus->text);
    const AutomationElement element(std::move(*focus));
    const common::Deadline deadline = common::Deadline::in_ms(1000);
    const ElementText text(element, deadline);
    EXPECT_EQ(text.role(), platform::Role::text_area);
    EXPECT_EQ(text.character_count(), 19);
    EXPECT_EQ(text.selection(), (platform::Range{4, 5}));
    const std::pair<platform::Range, std::u16string> reads[] = {
        {{0, 19}, u"The quick brown fox"}, {{4, 5}, u"quick"}, {{16, 10}, u"fox"}, {{19, 0}, u""}, {{30, 2}, u""},
    };
    for (const auto& [range, expected] : reads)
        EXPECT_EQ(text.text_in(range), expected) << range.location << "+" << range.length;
}

TEST(Automation, AnEditThatIsNoDocumentIsATextAreaOnlyInAMultiLineWindow) {
    const testing::StandinWorld world(
        focused({{"process", GetCurrentProcessId()}, {"password", false}, {"controlType", 50004}, {"text", "x"}}));
    const auto automation = create_automation();
    auto focus = automation_focus(*automation, GetCurrentProcessId());
    ASSERT_TRUE(focus);
    const AutomationElement element(std::move(*focus));
    const common::Deadline deadline = common::Deadline::in_ms(1000);
    EXPECT_EQ(ElementText(element, deadline).role(), platform::Role::other);
}

TEST(Automation, NoWorldIsNoAutomationAsOnWine8) {
    const testing::StandinWorld world(nlohmann::json{{"session", "unlocked"}});
    EXPECT_FALSE(create_automation());
}

}  // namespace
}  // namespace foveal::windows
