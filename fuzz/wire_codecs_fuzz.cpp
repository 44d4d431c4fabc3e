// The cockpit's wire: a byte stream cut into frames, each payload handed to every decoder
// (a peer may send any type with any payload). What decodes must encode and decode again to
// the same request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/fsuipc_wire.h"
#include "platform/common/hid_wire.h"
#include "platform/common/sim_wire.h"
#include "platform/common/window_wire.h"
#include "platform/common/wire_frame.h"

namespace {

void DecodeEverything(const zrx::WireBytes& payload) {
    std::uint32_t number = 0;
    std::int32_t result = 0;
    zrx::DecodeFsuipcPeer(payload, &number);
    zrx::FsuipcWireExchange exchange;
    zrx::DecodeFsuipcExchange(payload, &exchange);
    zrx::FsuipcWireAnswer answer;
    zrx::DecodeFsuipcAnswer(payload, &answer);

    std::vector<zrx::HidDeviceInfo> devices;
    if (zrx::DecodeHidDeviceList(payload, &devices)) {
        zrx::EncodeHidDeviceList(devices);
    }
    zrx::HidWriteRequest write;
    if (zrx::DecodeHidWrite(payload, &write)) {
        zrx::EncodeHidWrite(write);
    }
    zrx::HidWriteAnswer written;
    zrx::DecodeHidWritten(payload, &written);
    std::string blob;
    zrx::DecodeHidBlob(payload, &blob);
    bool arrived = false;
    zrx::DecodeHidChange(payload, &arrived, &blob);

    zrx::SimWireRequest request;
    if (zrx::DecodeSimRequest(payload, &request)) {
        zrx::FormatSimCall(request);
        // The encoder answers a whole frame; its payload must decode to the same call.
        const zrx::WireBytes encoded = zrx::EncodeSimRequest(request);
        zrx::WireFrameReader reader;
        reader.Append(encoded.data(), encoded.size());
        zrx::WireFrame frame;
        zrx::SimWireRequest again;
        if (reader.Next(&frame) != zrx::WireFrameReader::Result::Frame ||
            !zrx::DecodeSimRequest(frame.payload, &again) ||
            zrx::FormatSimCall(again) != zrx::FormatSimCall(request)) {
            __builtin_trap();
        }
    }
    zrx::DecodeSimReply(payload, &number, &result);

    zrx::WindowWireRequest windowRequest;
    zrx::DecodeWindowRequest(payload, &windowRequest);
    zrx::WindowWireReply windowReply;
    zrx::DecodeWindowReply(payload, &windowReply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The stream as frames, arriving in two pieces split where the first byte says.
    zrx::WireFrameReader reader;
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    reader.Append(data, split);
    zrx::WireFrame frame;
    while (reader.Next(&frame) == zrx::WireFrameReader::Result::Frame) {
        DecodeEverything(frame.payload);
    }
    reader.Append(data + split, size - split);
    while (reader.Next(&frame) == zrx::WireFrameReader::Result::Frame) {
        DecodeEverything(frame.payload);
    }
    // And the bytes as one payload, so the decoders see every input directly too.
    DecodeEverything(zrx::WireBytes(data, data + size));
    return 0;
}
