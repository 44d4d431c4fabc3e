// The FSUIPC transport on Windows: the peer's window (FSUIPC's "UIPCMAIN", else WideClient's
// "FS98MAIN"), the registered message "FsasmLib:IPC", and a paging-file mapping named by a
// global atom, handed over with a blocking SendMessageTimeout.
#pragma once

#include <memory>
#include <string>

#include "platform/fsuipc.h"

namespace zrx {

class Win32Fsuipc : public FsuipcTransport {
  public:
    FsuipcPeer FindPeer() override;
    bool RegisterMessage() override;
    FsuipcAreaStatus CreateArea(const std::string& name,
                                std::unique_ptr<FsuipcArea>* area) override;

  private:
    void* window_ = nullptr;  // HWND of the peer found last
    unsigned message_ = 0;
};

}  // namespace zrx
