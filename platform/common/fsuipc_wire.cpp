#include "platform/common/fsuipc_wire.h"

namespace zrx {

WireBytes EncodeFsuipcFind() {
    // The find request carries no fields, so its payload is empty.
    return MakeWireFrame(kFsuipcWireFind, {});
}

WireBytes EncodeFsuipcPeer(std::uint32_t peer) {
    return MakeWireFrame(kFsuipcWirePeer, WireWriter().U32(peer).Take());
}

WireBytes EncodeFsuipcExchange(const FsuipcWireExchange& exchange) {
    return MakeWireFrame(
        kFsuipcWireExchange,
        WireWriter().U32(exchange.sequence).Blob(exchange.name).Blob(exchange.area).Take());
}

WireBytes EncodeFsuipcAnswer(const FsuipcWireAnswer& answer) {
    return MakeWireFrame(kFsuipcWireAnswer, WireWriter()
                                                .U32(answer.sequence)
                                                .U32(answer.status)
                                                .U32(answer.answer)
                                                .Blob(answer.area)
                                                .Take());
}

bool DecodeFsuipcPeer(const WireBytes& payload, std::uint32_t* peer) {
    WireReader reader(payload);
    return reader.U32(peer) && reader.AtEnd();
}

// On failure, the exchange may already hold the fields read before the one that failed.
bool DecodeFsuipcExchange(const WireBytes& payload, FsuipcWireExchange* exchange) {
    WireReader reader(payload);
    return reader.U32(&exchange->sequence) && reader.Blob(&exchange->name) &&
           reader.Blob(&exchange->area) && reader.AtEnd();
}

bool DecodeFsuipcAnswer(const WireBytes& payload, FsuipcWireAnswer* answer) {
    WireReader reader(payload);
    return reader.U32(&answer->sequence) && reader.U32(&answer->status) &&
           reader.U32(&answer->answer) && reader.Blob(&answer->area) && reader.AtEnd();
}

}  // namespace zrx
