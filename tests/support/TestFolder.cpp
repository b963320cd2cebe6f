#include "TestFolder.h"

#include <atomic>
#include <random>
#include <stdexcept>

namespace quorbel::test {

// A name no other test, in this process or another, is using: create_directory refuses a
// folder that exists, and a random number and a counter make one that does not.
TestFolder::TestFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("quorbel-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(path))
            path_ = path;
    }
    if (path_.empty())
        throw std::runtime_error("no temporary folder");
}

} // namespace quorbel::test
