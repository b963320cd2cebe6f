// A small tmpfs of its own for tests that need a real full disk or a real read-only folder.
// Mounting needs root (CI runs as root); where it is refused, tests skip and say why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorbel::test {

class ScratchMount {
public:
    // Mounts a tmpfs of sizeBytes on a new temporary folder; check mounted() before use.
    explicit ScratchMount(std::uint64_t sizeBytes);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Fills the disk until only about leaveBytes are free; returns false if it could not.
    bool fillLeaving(std::uint64_t leaveBytes);
    // Frees what fillLeaving took.
    void emptyFiller();

    bool makeReadOnly();
    bool makeWritable();

    std::uint64_t freeBytes() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path fillerFolder_;
    bool mounted_ = false;
    std::string whyNot_;
};

} // namespace quorbel::test
