/*
 * Turns window-messaging requests and replies into payloads and back. Every field is written in a
 * fixed order, numbers little-endian and texts as length-prefixed blobs. The Encode functions wrap
 * the payload in a frame of its type, while the Decode functions take the payload of a frame
 * already cut from the stream. Decoding builds into a local and writes the caller's struct only
 * when the whole payload checks out.
 */
#include "platform/common/window_wire.h"

namespace zrx {

WireBytes EncodeWindowRequest(const WindowWireRequest& request) {
    WireWriter writer;
    writer.U32(request.sequence)
        .U32(static_cast<std::uint32_t>(request.operation))
        .Blob(request.text)
        .Blob(request.title)
        .U64(request.window)
        .U32(request.number)
        .U64(request.wParam)
        .U64(request.lParam)
        .U32(request.timeoutMs);
    return MakeWireFrame(kWindowWireRequest, writer.Bytes());
}

WireBytes EncodeWindowReply(const WindowWireReply& reply) {
    WireWriter writer;
    // ok goes out as 0 and failure as 1, the only two values DecodeWindowReply accepts.
    writer.U32(reply.sequence).U32(reply.ok ? 0 : 1).U64(reply.value);
    return MakeWireFrame(kWindowWireReply, writer.Bytes());
}

bool DecodeWindowRequest(const WireBytes& payload, WindowWireRequest* request) {
    WireReader reader(payload);
    WindowWireRequest decoded;
    std::uint32_t operation = 0;
    // Take makes every read after a short one fail too, so the fields are read without checks and
    // a single test follows.
    reader.U32(&decoded.sequence);
    reader.U32(&operation);
    reader.Blob(&decoded.text);
    reader.Blob(&decoded.title);
    reader.U64(&decoded.window);
    reader.U32(&decoded.number);
    reader.U64(&decoded.wParam);
    reader.U64(&decoded.lParam);
    reader.U32(&decoded.timeoutMs);
    // Trailing bytes, and any operation outside FindWindow..Send (1 to 5), reject the request.
    if (!reader.AtEnd() || operation < static_cast<std::uint32_t>(WindowOperation::FindWindow) ||
        operation > static_cast<std::uint32_t>(WindowOperation::Send)) {
        return false;
    }
    decoded.operation = static_cast<WindowOperation>(operation);
    *request = std::move(decoded);
    return true;
}

bool DecodeWindowReply(const WireBytes& payload, WindowWireReply* reply) {
    WireReader reader(payload);
    WindowWireReply decoded;
    std::uint32_t status = 0;
    reader.U32(&decoded.sequence);
    reader.U32(&status);
    reader.U64(&decoded.value);
    if (!reader.AtEnd() || status > 1) {
        return false;
    }
    decoded.ok = status == 0;
    *reply = decoded;
    return true;
}

}  // namespace zrx
