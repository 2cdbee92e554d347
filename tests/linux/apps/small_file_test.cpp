#include "platform/linux/apps/small_file.h"

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_folder.h"

namespace foveal::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

class SmallFile : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& text) const {
        std::ofstream(root_ / name, std::ios::binary) << text;
        return root_ / name;
    }
    const linux_test::TestFolder folder_{"foveal-small-file"};
    const fs::path root_ = folder_.path();
};

TEST_F(SmallFile, ReadsUpToTheLimit) {
    struct Case {
        std::size_t size;
        std::size_t limit;
    };
    // Around the limit, and around the sizes where the buffer grows.
    const Case cases[] = {{0, 16},           {1, 16},         {15, 16},        {16, 16},
                          {17, 16},          {4095, 1 << 20}, {4096, 1 << 20}, {4097, 1 << 20},
                          {100000, 1 << 20}, {100000, 8191},  {5, 0}};
    for (const auto& c : cases) {
        std::string text(c.size, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
        const auto file = write("f", text);
        const auto got = read_small_file(file, c.limit);
        ASSERT_TRUE(got) << c.size << " " << c.limit;
        EXPECT_EQ(*got, text.substr(0, c.limit)) << c.size << " " << c.limit;
    }
}

// Files of /proc report a size of 0 and still hold text: the buffer grows
// past its first size.
TEST_F(SmallFile, ReadsFilesThatReportNoSize) {
    const fs::path maps = "/proc/self/maps";
    struct stat status {};
    ASSERT_EQ(stat(maps.c_str(), &status), 0);
    ASSERT_EQ(status.st_size, 0);
    const auto got = read_small_file(maps, 1 << 22);
    ASSERT_TRUE(got);
    // The maps of this process change as it allocates, but every mapping
    // line ends in a newline and the file names the program's own binary.
    EXPECT_GT(got->size(), 4096u);
    EXPECT_EQ(got->back(), '\n');
    const auto capped = read_small_file(maps, 4097);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), 4097u);
}

TEST_F(SmallFile, RefusesWhatIsNoRegularFile) {
    EXPECT_FALSE(read_small_file(root_ / "absent", 100));
    EXPECT_FALSE(read_small_file(root_, 100));
    const fs::path pipe = root_ / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] { return read_small_file(pipe, 100).has_value(); });
    // A hang guard, not a measurement: a read stuck on the pipe is released
    // by opening its other end.
    const bool finished = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
    }
    reading.wait();
    ASSERT_TRUE(finished) << "the read waited on the named pipe";
    EXPECT_FALSE(reading.get());
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
