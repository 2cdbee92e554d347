// The front application's id, name and content-application check, from
// what Windows (Wine) reports of real processes.
#include "platform/windows/front_application.h"

#include <gtest/gtest.h>

#include "platform/windows/registrations.h"

namespace foveal::windows {
namespace {

TEST(FrontApplication, ThisProcessIsNamedByItsExecutable) {
    const FrontRecord record = describe_process(GetCurrentProcessId());
    ASSERT_TRUE(record.image_path);
    EXPECT_EQ(file_name_of(*record.image_path), L"foveal_windows_tests.exe");
    EXPECT_FALSE(record.user_model_id);
    const FrontApplication app(record);
    EXPECT_EQ(app.application_id(), std::nullopt);
    const auto location = app.executable_location();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->substr(location->size() - 25), "/foveal_windows_tests.exe");
    EXPECT_EQ(app.process_identifier(), static_cast<std::int32_t>(GetCurrentProcessId()));
    EXPECT_TRUE(app.url_schemes().empty());
}

TEST(FrontApplication, AnExecutablesLocationEscapesItsPercentSigns) {
    FrontRecord record;
    record.image_path = L"C:\\tools\\50%25 off\\tool.exe";
    EXPECT_EQ(FrontApplication(record).executable_location(), "C:/tools/50%2525 off/tool.exe");
}

TEST(FrontApplication, OnlyTheRegisteredNotepadIsTheContentApplication) {
    const auto registered = open_command(HKEY_LOCAL_MACHINE, L"Software\\Classes\\txtfile");
    ASSERT_TRUE(registered) << "Wine registers Notepad for text files";
    FrontRecord notepad;
    notepad.image_path = program_of_command(*registered);
    EXPECT_EQ(content_application_of(notepad), notepad_id);

    FrontRecord impostor;
    impostor.image_path = L"C:\\users\\public\\notepad.exe";
    EXPECT_EQ(content_application_of(impostor), no_content_application);

    FrontRecord packaged;
    packaged.user_model_id = L"Microsoft.WindowsNotepad_8wekyb3d8bbwe!App";
    EXPECT_EQ(content_application_of(packaged), packaged_notepad_id);
    packaged.user_model_id = L"Contoso.Notepad_8wekyb3d8bbwe!App";
    EXPECT_EQ(content_application_of(packaged), no_content_application);
}

}  // namespace
}  // namespace foveal::windows
