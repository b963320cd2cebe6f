/*
 * Gives a test a small file system that it can fill up or turn read-only without touching the
 * machine's own disk. The constructor mounts a tmpfs on a fresh folder and makes two folders side
 * by side in it, one for the program's files and one for the filler that takes up space. From then
 * on the mount's root is the parent of folder_, which the remounts and the destructor rely on.
 */
#include "ScratchMount.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace quorbel::test {

namespace fs = std::filesystem;

ScratchMount::ScratchMount(std::uint64_t sizeBytes) {
    std::string pattern = (fs::temp_directory_path() / "quorbel-mount-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a
    // null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        whyNot_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    folder_ = name.data();
    std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        // The reason is taken from errno before the folder is removed, as that may change errno.
        whyNot_ = std::string("mounting a tmpfs was refused: ") + std::strerror(errno) +
                  " (needs root, as in CI)";
        fs::remove(folder_);
        return;
    }
    mounted_ = true;
    // The filler lives outside the folder the program writes into, so that listings of
    // that folder show only the program's own files.
    fillerFolder_ = folder_ / "filler";
    fs::create_directory(fillerFolder_);
    folder_ = folder_ / "work";
    fs::create_directory(folder_);
}

ScratchMount::~ScratchMount() {
    if (!mounted_)
        return;
    fs::path root = folder_.parent_path();
    // A mount point cannot be removed, so the unmounting comes first; MNT_DETACH lets it succeed
    // even while a file there is still open.
    umount2(root.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove(root, ignored);
}

std::uint64_t ScratchMount::freeBytes() const {
    struct statvfs info {};
    if (statvfs(folder_.c_str(), &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

bool ScratchMount::fillLeaving(std::uint64_t leaveBytes) {
    std::uint64_t free = freeBytes();
    if (free < leaveBytes)
        return false;
    std::ofstream filler(fillerFolder_ / "filler", std::ios::binary | std::ios::app);
    std::vector<char> block(4096, 'f');
    // Writes whole blocks only, so slightly more than asked stays free: with 1048576 bytes free
    // and 10000 to leave, 253 blocks of 4096 go in and about 12288 bytes remain.
    for (std::uint64_t left = free - leaveBytes; left >= block.size(); left -= block.size())
        filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    filler.close();
    // Closing has flushed the stream, so the free space is up to date. A write that failed still
    // counts as success if no more than one block beyond leaveBytes is left.
    return static_cast<bool>(filler) || freeBytes() <= leaveBytes + block.size();
}

void ScratchMount::emptyFiller() {
    std::error_code ignored;
    fs::remove(fillerFolder_ / "filler", ignored);
}

bool ScratchMount::makeReadOnly() {
    // A remount changes the flags of the existing mount and keeps its files. It is refused while a
    // file there is open for writing.
    return mount(nullptr, folder_.parent_path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                 nullptr) == 0;
}

bool ScratchMount::makeWritable() {
    return mount(nullptr, folder_.parent_path().c_str(), nullptr, MS_REMOUNT, nullptr) == 0;
}

} // namespace quorbel::test
