// Named kernel objects of Windows: mutexes, events and paging-file-backed memory blocks.
#pragma once

#include "platform/named_objects.h"

namespace zrx {

// Implements NamedObjects with Windows kernel objects. Every method that takes a name returns
// nullptr or false for a name that is empty or not valid UTF-8. The events from CreateLocalEvent
// and OpenOrCreateEvent are the only ones WaitAny accepts.
class Win32NamedObjects : public NamedObjects {
  public:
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
};

}  // namespace zrx
