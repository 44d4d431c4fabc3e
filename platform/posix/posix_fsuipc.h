// The FSUIPC transport on POSIX: the stand-in simulator at ZRX_SIM_ADDRESS plays FSUIPC
// (platform/common/fsuipc_wire.h). Each search for the peer opens a fresh connection; the
// area is local memory that travels whole with each exchange.
#pragma once

#include <memory>
#include <string>

#include "platform/fsuipc.h"

namespace zrx {

class PosixFsuipc : public FsuipcTransport {
  public:
    static constexpr const char* kAddressVariable = "ZRX_SIM_ADDRESS";

    // The simulator's address is read from the environment at every search.
    PosixFsuipc();
    ~PosixFsuipc() override;

    FsuipcPeer FindPeer() override;
    bool RegisterMessage() override;
    FsuipcAreaStatus CreateArea(const std::string& name,
                                std::unique_ptr<FsuipcArea>* area) override;

    struct Connection;

  private:
    std::shared_ptr<Connection> connection_;
};

}  // namespace zrx
