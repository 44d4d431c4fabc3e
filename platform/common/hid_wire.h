// The board host's wire protocol, between the POSIX HID adapter and the process that hosts
// virtual boards (cockpit/zrx-sim), over the frames of wire_frame.h. One TCP connection
// carries one of three conversations, chosen by its first request:
//
//   enumerate  kHidEnumerate ->        <- kHidDeviceList (u32 count, then per interface:
//              path, vendor, product, version, input and output report lengths, parent key,
//              serial number, string 0; texts as u32 count + UTF-8, UTF-16 strings as u32
//              count + u16 units, numbers as u16)
//   open       kHidOpen (path) ->      <- kHidOpened (u32 1 or 0); then, for as long as the
//              connection lasts: kHidWrite (u32 sequence, i32 time-out ms, report bytes) ->
//              <- kHidWritten (u32 sequence, u32 HidIoStatus, u32 bytes); and pushed by the
//              host: kHidInput (report bytes) for every input report of the interface,
//              kHidReadFailed (one failed read), kHidGone (the interface was removed).
//   watch      kHidWatch ->            <- kHidWatch (empty: watching from now on), then
//              kHidChange (u32 1 arrived / 0 removed, path) for every interface that
//              arrives or is removed afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/wire_frame.h"
#include "platform/hid.h"

namespace zrx {

constexpr std::uint32_t kHidEnumerate = 16;
constexpr std::uint32_t kHidDeviceList = 17;
constexpr std::uint32_t kHidOpen = 18;
constexpr std::uint32_t kHidOpened = 19;
constexpr std::uint32_t kHidWrite = 20;
constexpr std::uint32_t kHidWritten = 21;
constexpr std::uint32_t kHidWatch = 22;
constexpr std::uint32_t kHidChange = 23;
constexpr std::uint32_t kHidInput = 24;
constexpr std::uint32_t kHidReadFailed = 25;
constexpr std::uint32_t kHidGone = 26;

WireBytes EncodeHidDeviceList(const std::vector<HidDeviceInfo>& devices);
bool DecodeHidDeviceList(const WireBytes& payload, std::vector<HidDeviceInfo>* devices);

struct HidWriteRequest {
    std::uint32_t sequence = 0;
    std::int32_t timeoutMs = 0;
    std::string report;
};
WireBytes EncodeHidWrite(const HidWriteRequest& request);
bool DecodeHidWrite(const WireBytes& payload, HidWriteRequest* request);

struct HidWriteAnswer {
    std::uint32_t sequence = 0;
    HidIoResult result;
};
WireBytes EncodeHidWritten(const HidWriteAnswer& answer);
bool DecodeHidWritten(const WireBytes& payload, HidWriteAnswer* answer);

// kHidOpen, kHidInput: one blob (a path, a report).
WireBytes EncodeHidBlob(std::uint32_t type, const std::string& bytes);
bool DecodeHidBlob(const WireBytes& payload, std::string* bytes);

WireBytes EncodeHidChange(bool arrived, const std::string& path);
bool DecodeHidChange(const WireBytes& payload, bool* arrived, std::string* path);

}  // namespace zrx
