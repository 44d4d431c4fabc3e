// What only the POSIX adapter has: its private folder, its file names, and the files that
// processes killed while holding objects leave behind.
#include "platform/posix/posix_named_objects.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace zrx {
namespace {

// Each test gets a fresh mkdtemp root. The objects folder beneath it is not created here, so
// either the adapter creates it on first use or a test creates it first with modes of its own.
class PosixNamedObjectsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zrx-objects-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        folder_ = root_ + "/objects";
    }
    // Removes the whole temporary root, including any object files the adapter left.
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    // Lists the objects folder without the dot entries and ".lock", so counts reflect object files
    // only. A folder that does not exist gives an empty set.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        if (DIR* dir = ::opendir(folder_.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != ".." && name != ".lock") {
                    names.insert(name);
                }
            }
            ::closedir(dir);
        }
        return names;
    }

    // A file as a process killed while holding the object leaves it: nobody locks it.
    void LeaveBehind(const std::string& name, std::uint32_t kind, std::uint32_t state,
                     std::uint64_t blockSize) {
        std::string path = folder_ + "/" + PosixNamedObjects::FileNameFor(name);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Six 32-bit words: kind at index 1, state at index 3, and the 64-bit block size copied
        // over indices 4 and 5. The block's bytes start at offset 64 and are filled with one
        // nonzero byte, so stale contents would show through.
        std::uint32_t header[6] = {0x4F58525Au, kind, 0, state, 0, 0};
        std::memcpy(&header[4], &blockSize, sizeof(blockSize));
        // The file is sized to 64 + blockSize before the writes; the 16-byte block gives 80 bytes.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(64 + blockSize)), 0);
        ASSERT_EQ(::pwrite(fd, header, sizeof(header), 0), static_cast<ssize_t>(sizeof(header)));
        std::string junk(static_cast<std::size_t>(blockSize), '\x5A');
        ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 64), static_cast<ssize_t>(junk.size()));
        ::close(fd);
    }

    std::string root_;
    std::string folder_;
};

// FileNameFor prefixes "o-" and percent-escapes '/', space, '%', control and non-ASCII bytes,
// while ':', '{' and '.' stay as they are. An empty name maps to "", and so does a name whose
// result would exceed 255 bytes. With the 2-byte prefix, 253 plain characters make exactly 255 and
// 254 make 256, which is refused. 100 slashes would escape to 302 bytes.
TEST_F(PosixNamedObjectsTest, FileNamesCannotLeaveTheFolder) {
    EXPECT_EQ(PosixNamedObjects::FileNameFor("3eb-0001A2B3:Locked"), "o-3eb-0001A2B3:Locked");
    EXPECT_EQ(PosixNamedObjects::FileNameFor("A1:Vantrel Thread - {04B7}"),
              "o-A1:Vantrel%20Thread%20-%20{04B7}");
    EXPECT_EQ(PosixNamedObjects::FileNameFor("../../etc/passwd"), "o-..%2F..%2Fetc%2Fpasswd");
    EXPECT_EQ(PosixNamedObjects::FileNameFor(".."), "o-..");
    EXPECT_EQ(PosixNamedObjects::FileNameFor("100%\n\xC3\xA9"), "o-100%25%0A%C3%A9");
    EXPECT_EQ(PosixNamedObjects::FileNameFor(""), "");
    EXPECT_EQ(PosixNamedObjects::FileNameFor(std::string(253, 'x')).size(), 255u);
    EXPECT_EQ(PosixNamedObjects::FileNameFor(std::string(254, 'x')), "");
    EXPECT_EQ(PosixNamedObjects::FileNameFor(std::string(100, '/')), "");

    PosixNamedObjects objects(folder_);
    CreateResult result;
    // Once escaped, the ".." and the slash become part of a single file name inside the folder, so
    // nothing appears at root_/escape.
    auto mutex = objects.OpenOrCreateMutex("../escape", true, &result);
    ASSERT_TRUE(mutex);
    // Only this object's file is listed.
    EXPECT_EQ(Files(), std::set<std::string>{"o-..%2Fescape"});
    EXPECT_NE(::access((root_ + "/escape").c_str(), F_OK), 0);
    // An over-long name fails to open and reports Failed.
    EXPECT_FALSE(objects.OpenOrCreateMutex(std::string(254, 'x'), true, &result));
    EXPECT_EQ(result, CreateResult::Failed);
}

// Two handles on one mutex name share a single file. Each object's file stays until its last
// handle is released, and the folder the adapter creates has mode 0700.
TEST_F(PosixNamedObjectsTest, TheFolderIsPrivateAndEmptiesWhenTheLastHolderLetsGo) {
    PosixNamedObjects objects(folder_);
    CreateResult result;
    auto mutex = objects.OpenOrCreateMutex("claim", true, &result);
    auto again = objects.OpenOrCreateMutex("claim", true, &result);
    auto event = objects.OpenOrCreateEvent("event", true, true);
    auto block = objects.OpenOrCreateSharedBlock("block", 108, &result);
    ASSERT_TRUE(mutex && again && event && block);
    struct stat st;
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Files().size(), 3u);
    mutex.reset();
    EXPECT_EQ(Files().size(), 3u);  // `again` still holds the claim
    again.reset();
    event.reset();
    block.reset();
    EXPECT_TRUE(Files().empty());
}

// A folder that already exists with mode 0755 is accepted and tightened to 0700. A symbolic link
// to that folder, or a regular file in the folder's place, is refused: objects fail to open and
// MutexExists reports false.
TEST_F(PosixNamedObjectsTest, AFolderOfAnotherKindOrOpenToOthersIsRefusedOrClosed) {
    ASSERT_EQ(::mkdir(folder_.c_str(), 0755), 0);
    PosixNamedObjects open(folder_);
    CreateResult result;
    EXPECT_TRUE(open.OpenOrCreateMutex("claim", true, &result));
    struct stat st;
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string link = root_ + "/link";
    ASSERT_EQ(::symlink(folder_.c_str(), link.c_str()), 0);
    PosixNamedObjects linked(link);
    EXPECT_FALSE(linked.OpenOrCreateMutex("claim", true, &result));
    EXPECT_EQ(result, CreateResult::Failed);
    EXPECT_FALSE(linked.MutexExists("claim"));

    std::string file = root_ + "/file";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    PosixNamedObjects notAFolder(file);
    EXPECT_FALSE(notAFolder.OpenOrCreateEvent("event", false, false));
}

// Files written by LeaveBehind are held by no one, so the adapter treats them as absent.
// MutexExists removes such a file, and opening reuses the name as newly created instead of taking
// over the stale kind, state or size.
TEST_F(PosixNamedObjectsTest, FilesLeftByKilledHoldersCountAsNothingAndAreReused) {
    PosixNamedObjects objects(folder_);
    ASSERT_FALSE(objects.MutexExists("first"));  // makes the folder
    LeaveBehind("claim", 1, 0, 0);
    LeaveBehind("event", 2, 1, 0);
    LeaveBehind("block", 3, 0, 16);

    EXPECT_FALSE(objects.MutexExists("claim"));
    EXPECT_EQ(Files().count(PosixNamedObjects::FileNameFor("claim")), 0u);  // tidied away
    LeaveBehind("claim", 1, 0, 0);
    CreateResult result = CreateResult::Failed;
    auto claim = objects.OpenOrCreateMutex("claim", true, &result);
    ASSERT_TRUE(claim);
    EXPECT_EQ(result, CreateResult::Created);

    // A stale event of another kind and state does not leak into the new one.
    auto event = objects.OpenOrCreateEvent("event", false, false);
    ASSERT_TRUE(event);
    // The stale file held state 1. A zero-timeout wait that times out shows the new event did not
    // inherit it.
    EXPECT_EQ(event->Wait(0), WaitResult::TimedOut);

    // A stale block of another size and contents neither: the new one is as asked, zeroed.
    auto block = objects.OpenOrCreateSharedBlock("block", 8, &result);
    ASSERT_TRUE(block);
    EXPECT_EQ(result, CreateResult::Created);
    // The new block has the 8 bytes asked for, not the 16 of the stale file.
    EXPECT_EQ(block->Size(), 8u);
    unsigned char bytes[8];
    ASSERT_TRUE(block->Read(bytes, sizeof(bytes)));
    for (unsigned char b : bytes) {
        EXPECT_EQ(b, 0);
    }
    // A block that exists keeps its own size.
    auto again = objects.OpenOrCreateSharedBlock("block", 4096, &result);
    ASSERT_TRUE(again);
    EXPECT_EQ(result, CreateResult::AlreadyExisted);
    EXPECT_EQ(again->Size(), 8u);
}

}  // namespace
}  // namespace zrx
