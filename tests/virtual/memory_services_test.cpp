// The in-memory stand-ins behave like the services they replace where tests lean on them.
#include <gtest/gtest.h>

#include <thread>

#include "virtual/memory_named_objects.h"
#include "virtual/memory_registry.h"
#include "virtual/memory_shell.h"

namespace zrx {
namespace {

TEST(MemoryShellTest, PathsCompareAsOnWindowsAndFoldersGainTheirParents) {
    MemoryShell shell;
    // The trailing separator is accepted, and every parent folder is created along with the last
    // one.
    ASSERT_TRUE(shell.CreateFolders("C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX\\"));
    // Drive letter, case and forward slashes do not matter when paths are compared.
    EXPECT_TRUE(shell.FolderExists("c:/users/PILOT/appdata"));
    EXPECT_TRUE(shell.WriteFileReplacing("C:\\A\\EXE.XML", "x"));
    std::string text;
    EXPECT_EQ(shell.ReadWholeFile("c:/a/exe.xml", &text), FileReadStatus::Ok);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(shell.ReadWholeFile("c:/a/other.xml", &text), FileReadStatus::NotFound);
    shell.FailReadsOf("C:\\A\\EXE.XML");
    // A refused read is reported as Error, which is distinct from the NotFound of a file that is
    // absent.
    EXPECT_EQ(shell.ReadWholeFile("C:\\A\\EXE.XML", &text), FileReadStatus::Error);
}

TEST(MemoryShellTest, MoveNeverReplaces) {
    MemoryShell shell;
    shell.PutFile("C:\\old.ini", "old");
    shell.PutFile("C:\\new.ini", "new");
    // The move fails when the target exists, and the target keeps its contents.
    EXPECT_FALSE(shell.MoveFileNoReplace("C:\\old.ini", "C:\\new.ini"));
    EXPECT_EQ(shell.GetFile("C:\\new.ini"), "new");
    EXPECT_TRUE(shell.MoveFileNoReplace("C:\\old.ini", "C:\\moved.ini"));
    // A successful move removes the source.
    EXPECT_FALSE(shell.GetFile("C:\\old.ini").has_value());
}

TEST(MemoryRegistryTest, ViewsAndSizes) {
    MemoryRegistry registry;
    // The final argument picks the registry view the value is stored in.
    registry.PutString(RegistryRoot::LocalMachine, "SOFTWARE\\X", "SetupPath", "C:\\X", true);
    RegistryValue value;
    // A query in the other view fails at the key, not at the value.
    EXPECT_EQ(registry.QueryValue(RegistryRoot::LocalMachine, "SOFTWARE\\X", "SetupPath", false,
                                  32767, &value),
              RegistryStatus::KeyNotFound);
    // Key and value names compare case-insensitively within the matching view.
    EXPECT_EQ(registry.QueryValue(RegistryRoot::LocalMachine, "software\\x", "setuppath", true,
                                  32767, &value),
              RegistryStatus::Ok);
    // The string data is stored with its terminating 0.
    EXPECT_EQ(value.data.back(), 0);
    // A size limit of 3 is too small for the stored data and yields MoreData.
    EXPECT_EQ(registry.QueryValue(RegistryRoot::LocalMachine, "SOFTWARE\\X", "SetupPath", true, 3,
                                  &value),
              RegistryStatus::MoreData);
    EXPECT_EQ(registry.QueryValue(RegistryRoot::LocalMachine, "SOFTWARE\\X", "Other", true, 32767,
                                  &value),
              RegistryStatus::ValueNotFound);
}

TEST(MemoryNamedObjectsTest, ObjectsLiveWhileAnyProcessHoldsThem) {
    MemoryKernel kernel;
    // Two MemoryNamedObjects on one MemoryKernel stand for two processes that share kernel
    // objects.
    MemoryNamedObjects first(kernel), second(kernel);
    CreateResult result;
    auto held = first.OpenOrCreateMutex("claim", true, &result);
    EXPECT_EQ(result, CreateResult::Created);
    EXPECT_TRUE(second.MutexExists("claim"));
    auto again = second.OpenOrCreateMutex("claim", true, &result);
    EXPECT_EQ(result, CreateResult::AlreadyExisted);
    // Dropping one holder keeps the mutex alive because the other still holds it. Only the last
    // release removes it, which leaves the kernel with no objects.
    held.reset();
    EXPECT_TRUE(first.MutexExists("claim"));
    again.reset();
    EXPECT_FALSE(first.MutexExists("claim"));
    EXPECT_EQ(kernel.ObjectCount(), 0u);
}

TEST(MemoryNamedObjectsTest, AutoResetEventWakesOneWaitAndBlocksAreShared) {
    MemoryKernel kernel;
    MemoryNamedObjects first(kernel), second(kernel);
    auto a = first.OpenOrCreateEvent("refresh", false, false);
    auto b = second.OpenOrCreateEvent("refresh", false, false);
    // A Set from another process's object wakes this Wait.
    std::thread setter([&] { b->Set(); });
    EXPECT_EQ(a->Wait(-1), WaitResult::Signalled);
    setter.join();
    // The auto-reset event cleared itself on the wake, so a second Wait times out after 10 ms.
    EXPECT_EQ(a->Wait(10), WaitResult::TimedOut);

    CreateResult result;
    auto blockA = first.OpenOrCreateSharedBlock("identity", 108, &result);
    EXPECT_EQ(result, CreateResult::Created);
    int value = 42;
    EXPECT_TRUE(blockA->Write(&value, sizeof value));
    // The second open finds the existing block, which carries its size of 108 and the bytes
    // written through the first.
    auto blockB = second.OpenOrCreateSharedBlock("identity", 108, &result);
    EXPECT_EQ(result, CreateResult::AlreadyExisted);
    int read = 0;
    EXPECT_TRUE(blockB->Read(&read, sizeof read));
    EXPECT_EQ(read, 42);
    EXPECT_EQ(blockB->Size(), 108u);
}

}  // namespace
}  // namespace zrx
