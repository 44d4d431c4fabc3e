/*
 * Encodes and decodes the board host's frame payloads. Each encoder writes fields through a
 * WireWriter in a fixed order and wraps them with MakeWireFrame under its frame type. The matching
 * decoder reads the same order with a WireReader and succeeds only when every read works and the
 * payload ends exactly there. UTF-16 strings travel as a u32 unit count followed by u16 units,
 * through two local helpers that every interface record in a device list uses twice.
 */
#include "platform/common/hid_wire.h"

namespace zrx {

namespace {

// The count is of UTF-16 units, not characters: a character outside the basic plane writes a count
// of 2.
void PutUtf16(WireWriter& writer, const std::u16string& text) {
    writer.U32(static_cast<std::uint32_t>(text.size()));
    for (char16_t unit : text) {
        writer.U16(static_cast<std::uint16_t>(unit));
    }
}

// The text is cleared only after the count has been read and checked.
bool GetUtf16(WireReader& reader, std::u16string* text) {
    std::uint32_t count = 0;
    // Rejects a count too large for the rest of the payload before reading any unit. For example,
    // count 5 with Left() at 8 fails at once, since 5 > 4.
    if (!reader.U32(&count) || count > reader.Left() / 2) {
        return false;
    }
    text->clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t unit = 0;
        if (!reader.U16(&unit)) {
            return false;
        }
        text->push_back(static_cast<char16_t>(unit));
    }
    return true;
}

// Highest status value accepted from the wire. DecodeHidWritten rejects anything larger, so its
// cast to HidIoStatus only produces values up to Cancelled.
constexpr std::uint32_t kLastStatus = static_cast<std::uint32_t>(HidIoStatus::Cancelled);

}  // namespace

WireBytes EncodeHidDeviceList(const std::vector<HidDeviceInfo>& devices) {
    WireWriter writer;
    writer.U32(static_cast<std::uint32_t>(devices.size()));
    for (const HidDeviceInfo& info : devices) {
        // Field order here must match DecodeHidDeviceList read for read. A change to one without
        // the other breaks every list.
        writer.Blob(info.path)
            .U16(info.vendorId)
            .U16(info.productId)
            .U16(info.versionNumber)
            .U16(info.inputReportLength)
            .U16(info.outputReportLength)
            .Blob(info.parentKey);
        PutUtf16(writer, info.serialNumber);
        PutUtf16(writer, info.indexedString0);
    }
    return MakeWireFrame(kHidDeviceList, writer.Bytes());
}

bool DecodeHidDeviceList(const WireBytes& payload, std::vector<HidDeviceInfo>* devices) {
    WireReader reader(payload);
    std::uint32_t count = 0;
    if (!reader.U32(&count)) {
        return false;
    }
    // The count is read before the list is cleared. When a later interface fails to decode, the
    // list keeps the interfaces decoded before it.
    devices->clear();
    // Each record is read in full before it is added, so a short payload fails on that record
    // instead of adding half of one.
    for (std::uint32_t i = 0; i < count; ++i) {
        HidDeviceInfo info;
        if (!reader.Blob(&info.path) || !reader.U16(&info.vendorId) ||
            !reader.U16(&info.productId) || !reader.U16(&info.versionNumber) ||
            !reader.U16(&info.inputReportLength) || !reader.U16(&info.outputReportLength) ||
            !reader.Blob(&info.parentKey) || !GetUtf16(reader, &info.serialNumber) ||
            !GetUtf16(reader, &info.indexedString0)) {
            return false;
        }
        devices->push_back(std::move(info));
    }
    // Bytes left after the last counted record make the whole list invalid.
    return reader.AtEnd();
}

WireBytes EncodeHidWrite(const HidWriteRequest& request) {
    WireWriter writer;
    writer.U32(request.sequence).I32(request.timeoutMs).Blob(request.report);
    return MakeWireFrame(kHidWrite, writer.Bytes());
}

bool DecodeHidWrite(const WireBytes& payload, HidWriteRequest* request) {
    WireReader reader(payload);
    return reader.U32(&request->sequence) && reader.I32(&request->timeoutMs) &&
           reader.Blob(&request->report) && reader.AtEnd();
}

WireBytes EncodeHidWritten(const HidWriteAnswer& answer) {
    WireWriter writer;
    // Status goes out as its enum value, and the byte count is narrowed to u32.
    writer.U32(answer.sequence)
        .U32(static_cast<std::uint32_t>(answer.result.status))
        .U32(static_cast<std::uint32_t>(answer.result.bytes));
    return MakeWireFrame(kHidWritten, writer.Bytes());
}

bool DecodeHidWritten(const WireBytes& payload, HidWriteAnswer* answer) {
    WireReader reader(payload);
    std::uint32_t status = 0;
    std::uint32_t bytes = 0;
    if (!reader.U32(&answer->sequence) || !reader.U32(&status) || !reader.U32(&bytes) ||
        !reader.AtEnd() || status > kLastStatus) {
        return false;
    }
    answer->result.status = static_cast<HidIoStatus>(status);
    answer->result.bytes = bytes;
    return true;
}

// One blob is the whole payload, used for the frames that carry only a path or a report.
WireBytes EncodeHidBlob(std::uint32_t type, const std::string& bytes) {
    WireWriter writer;
    writer.Blob(bytes);
    return MakeWireFrame(type, writer.Bytes());
}

bool DecodeHidBlob(const WireBytes& payload, std::string* bytes) {
    WireReader reader(payload);
    return reader.Blob(bytes) && reader.AtEnd();
}

// arrived is sent as 1 or 0.
WireBytes EncodeHidChange(bool arrived, const std::string& path) {
    WireWriter writer;
    writer.U32(arrived ? 1 : 0).Blob(path);
    return MakeWireFrame(kHidChange, writer.Bytes());
}

bool DecodeHidChange(const WireBytes& payload, bool* arrived, std::string* path) {
    WireReader reader(payload);
    std::uint32_t flag = 0;
    // Any flag other than 0 or 1 is rejected. The path is read before the end check, so it may
    // already be filled when false is returned.
    if (!reader.U32(&flag) || flag > 1 || !reader.Blob(path) || !reader.AtEnd()) {
        return false;
    }
    *arrived = flag == 1;
    return true;
}

}  // namespace zrx
