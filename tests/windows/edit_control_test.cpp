// Classic Edit controls made in this process (Wine's own Edit class and its
// MSAA proxy): what foveal proves of a control before reading it, and its
// reads within a deadline.
#include "platform/windows/edit_control.h"

#include <gtest/gtest.h>

#include "platform/windows/element_text.h"
#include "platform/windows/handles.h"
#include "platform/windows/objects.h"

namespace foveal::windows {
namespace {

class EditWindow {
public:
    EditWindow(DWORD style, const wchar_t* text) {
        parent_ = CreateWindowExW(0, L"Static", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
        edit_ = CreateWindowExW(0, L"Edit", text, WS_CHILD | WS_VISIBLE | style, 0, 0, 280, 180, parent_, nullptr,
                                nullptr, nullptr);
    }
    ~EditWindow() { DestroyWindow(parent_); }
    EditWindow(const EditWindow&) = delete;
    EditWindow& operator=(const EditWindow&) = delete;
    HWND edit() const { return edit_; }
    HWND parent() const { return parent_; }

private:
    HWND parent_;
    HWND edit_;
};

common::Deadline soon() { return common::Deadline::in_ms(1000); }

// The accessible objects are COM's, as in foveal.exe's own thread.
const ComApartment apartment;

TEST(EditControl, IsToldByItsStyleAndItsAccessibleObject) {
    struct Case {
        DWORD style;
        EditKind kind;
    };
    const Case cases[] = {
        {ES_MULTILINE, EditKind::multi_line},
        {0, EditKind::single_line},
        {ES_PASSWORD, EditKind::password},
        {ES_MULTILINE | ES_PASSWORD, EditKind::password},
    };
    for (const Case& c : cases) {
        const EditWindow window(c.style, L"text");
        ASSERT_TRUE(window.edit());
        EXPECT_TRUE(is_edit_control(window.edit()));
        EXPECT_EQ(edit_kind(window.edit(), soon()), c.kind) << c.style;
    }
    const EditWindow window(ES_MULTILINE, L"");
    EXPECT_FALSE(is_edit_control(window.parent()));
}

TEST(EditControl, ADeadlineAlreadyPassedSendsNothingAndProvesNothing) {
    const EditWindow window(ES_MULTILINE, L"text");
    const common::Deadline passed = common::Deadline::in_ms(0);
    EXPECT_EQ(edit_kind(window.edit(), passed), EditKind::unknown);
    EXPECT_EQ(edit_text_length(window.edit(), passed), std::nullopt);
    EXPECT_EQ(edit_text_prefix(window.edit(), 4, passed), std::nullopt);
}

TEST(EditControl, ReadsLengthSelectionAndAPrefixOfTheText) {
    const EditWindow window(ES_MULTILINE, L"h\u00e9llo\r\nw\U0001F600rld");
    SendMessageW(window.edit(), EM_SETSEL, 3, 9);
    EXPECT_EQ(edit_text_length(window.edit(), soon()), 13);
    EXPECT_EQ(edit_selection(window.edit(), soon()), (std::pair<std::int64_t, std::int64_t>{3, 9}));
    EXPECT_EQ(edit_text_prefix(window.edit(), 5, soon()), std::u16string(u"h\u00e9llo"));
    EXPECT_EQ(edit_text_prefix(window.edit(), 100, soon()), std::u16string(u"h\u00e9llo\r\nw\U0001F600rld"));
    EXPECT_EQ(edit_text_prefix(window.edit(), -1, soon()), std::nullopt);
}

// The element's reads go through the role's proof: a password field, or a
// control whose role was never asked, gives no count, selection or text.
TEST(EditControl, AnElementIsReadOnlyAfterItsRoleProvedItNoPassword) {
    const common::Deadline deadline = soon();
    const EditWindow plain(ES_MULTILINE, L"visible");
    const EditElement unasked(plain.edit());
    EXPECT_EQ(ElementText(unasked, deadline).text_in({0, 7}), std::nullopt);
    EXPECT_EQ(ElementText(unasked, deadline).character_count(), std::nullopt);

    const EditElement asked(plain.edit());
    const ElementText text(asked, deadline);
    EXPECT_EQ(text.role(), platform::Role::text_area);
    EXPECT_EQ(text.character_count(), 7);
    EXPECT_EQ(text.text_in({2, 3}), std::u16string(u"sib"));
    EXPECT_EQ(text.text_in({9, 3}), std::u16string());
    EXPECT_EQ(text.window(), plain.parent());

    const EditWindow secret(ES_PASSWORD, L"hunter2");
    const EditElement password(secret.edit());
    const ElementText hidden(password, deadline);
    EXPECT_EQ(hidden.role(), platform::Role::secure_text_field);
    EXPECT_EQ(hidden.character_count(), std::nullopt);
    EXPECT_EQ(hidden.selection(), std::nullopt);
    EXPECT_EQ(hidden.text_in({0, 7}), std::nullopt);
}

}  // namespace
}  // namespace foveal::windows
