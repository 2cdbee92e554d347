// A folder of the running test's own under the temporary folder: named for
// the process and the test, so that tests run side by side never share one,
// empty at the start and removed with the object.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <unistd.h>

namespace foveal::linux_test {

class TestFolder {
public:
    explicit TestFolder(const std::string& kind)
        : path_(std::filesystem::temp_directory_path() /
                (kind + "-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace foveal::linux_test
