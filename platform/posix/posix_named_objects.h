// Named objects shared by the processes of one user. Each object is a file in a private
// folder (0700): every holder keeps a shared flock on it, so the object exists exactly while
// some process holds it - the kernel drops a killed process's locks, and a file nobody locks
// is a leftover that counts as absent and is reused. Events are a state word in the mapped
// file, waited on with futexes; blocks are the mapped file.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/named_objects.h"

namespace zrx {

class PosixNamedObjects : public NamedObjects {
  public:
    // The folder is $XDG_RUNTIME_DIR/zrx-objects, or /tmp/zrx-objects-<uid> without one.
    PosixNamedObjects();
    // Objects in another folder (created when missing; it must belong to this user).
    explicit PosixNamedObjects(std::string folder);
    ~PosixNamedObjects() override;

    std::unique_ptr<NamedMutex> OpenOrCreateMutex(const std::string& name, bool initiallyOwned,
                                                  CreateResult* result) override;
    bool MutexExists(const std::string& name) override;
    std::unique_ptr<NamedEvent> OpenOrCreateEvent(const std::string& name, bool manualReset,
                                                  bool initialState) override;
    std::unique_ptr<NamedEvent> CreateLocalEvent(bool manualReset, bool initialState) override;
    WaitResult WaitAny(const std::vector<NamedEvent*>& events, int timeoutMs,
                       std::size_t* which) override;
    std::unique_ptr<SharedBlock> OpenOrCreateSharedBlock(const std::string& name, std::size_t size,
                                                         CreateResult* result) override;

    // The file name an object name is kept under (escaped so that no name can leave the
    // folder); empty when the name is empty or too long to be kept.
    static std::string FileNameFor(const std::string& name);
    static std::string DefaultFolder();

    struct Folder;

  private:
    std::shared_ptr<Folder> GetFolder();

    std::string path_;
    std::mutex mutex_;
    std::shared_ptr<Folder> folder_;
};

}  // namespace zrx
