// The Windows HID adapter against the system's own services (under wine: no boards), and its
// overlapped reads and writes against a named pipe standing in for a device.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "boards/device_layer.h"
#include "boards/enumeration.h"
#include "boards/last_error.h"
#include "platform/win32/win32_hid.h"

namespace zrx {
namespace {

// With no board attached the layer still counts as open, because opening means the HID services
// loaded, not that a device was found; asking for device 1 when the count is zero is out of range
// and yields no handle.
TEST(Win32HidTest, TheLayerOpensFindsNoBoardAndOffersNoFirstDevice) {
    Win32Hid hid;
    DeviceLayer layer(hid);
    EXPECT_EQ(layer.OpenAll(), DeviceHandle::None);
    EXPECT_TRUE(layer.IsOpen());  // the services loaded; there is simply no board
    EXPECT_EQ(layer.DeviceCount(), 0u);
    EXPECT_EQ(layer.GetDevice(1), DeviceHandle::None);
    // Checked straight after GetDevice(1), so the recorded error is the one from that out-of-range
    // request.
    EXPECT_EQ(GetLastDeviceError(), kErrorInvalidParameter);
    layer.CloseAll();
    // CloseAll drops the open state that OpenAll set, even though no device was ever opened.
    EXPECT_FALSE(layer.IsOpen());
}

TEST(Win32HidTest, EnumerationAsksBeforeLookingCloser) {
    Win32Hid hid;
    ASSERT_TRUE(hid.Load());
    std::vector<HidDeviceInfo> none =
        hid.Enumerate([](std::uint16_t, std::uint16_t) { return false; });
    EXPECT_TRUE(none.empty());
    // IsAcceptedBoard is the real filter; each match is reported with its path, since the machine
    // running the test is expected to have no board.
    for (const HidDeviceInfo& info : hid.Enumerate(IsAcceptedBoard)) {
        ADD_FAILURE() << "a board on this machine? " << info.path;
    }
    hid.Unload();
    // After Unload, enumeration gives an empty list rather than failing, whatever filter is
    // passed.
    EXPECT_TRUE(hid.Enumerate(IsAcceptedBoard).empty());  // nothing without the services
    // Opening any path after Unload gives a null connection.
    EXPECT_EQ(hid.Open("\\\\?\\hid#vid_1fd1&pid_03e8&mi_01#none"), nullptr);
}

// Two instances of a message pipe: the adapter's read handle connects to one, its write
// handle to the other.
class PipeDevice {
  public:
    // Each instance of a named pipe accepts one client, so two instances let the adapter open the
    // same path twice; each connect is started overlapped with its own manual-reset event, so the
    // constructor returns before any client arrives.
    explicit PipeDevice(const std::wstring& name) {
        for (int i = 0; i < 2; ++i) {
            // Message mode keeps each write as one message, so an 8-byte report is read back whole
            // and never split or merged with the next.
            pipes_[i] = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                           PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
            events_[i] = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            // The OVERLAPPED for a pending connect must outlive the call, which is why connects_
            // is a member array and not a local.
            connects_[i].hEvent = events_[i];
            ::ConnectNamedPipe(pipes_[i], &connects_[i]);
        }
    }
    ~PipeDevice() {
        for (int i = 0; i < 2; ++i) {
            ::CloseHandle(pipes_[i]);
            ::CloseHandle(events_[i]);
        }
    }
    // Only the first instance is checked; a failed create gives INVALID_HANDLE_VALUE.
    bool Valid() const { return pipes_[0] != INVALID_HANDLE_VALUE; }

    // Sends a report to both instances; only the reading one is read.
    void Send(const std::vector<unsigned char>& report) {
        // Each write gets its own OVERLAPPED and event because both handles were opened
        // overlapped; when WriteFile does not finish at once, GetOverlappedResult with TRUE waits,
        // so Send returns only after the write has completed.
        for (HANDLE pipe : pipes_) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            DWORD written = 0;
            if (!::WriteFile(pipe, report.data(), static_cast<DWORD>(report.size()), nullptr,
                             &overlapped)) {
                ::GetOverlappedResult(pipe, &overlapped, &written, TRUE);
            }
            ::CloseHandle(overlapped.hEvent);
        }
    }
    // What the adapter wrote, from whichever instance has it.
    std::vector<unsigned char> Receive() {
        // Polls both instances up to 500 times, sleeping 2 ms between rounds, so Receive gives up
        // after at least about a second.
        for (int attempt = 0; attempt < 500; ++attempt) {
            for (HANDLE pipe : pipes_) {
                DWORD available = 0;
                // PeekNamedPipe reports how many bytes wait without removing them, which sizes the
                // buffer for the ReadFile that follows.
                if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) &&
                    available > 0) {
                    std::vector<unsigned char> data(available);
                    OVERLAPPED overlapped{};
                    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
                    DWORD read = 0;
                    // ReadFile is given a null byte count, as overlapped handles require, so the
                    // count comes from GetOverlappedResult on both paths: waiting when the read is
                    // pending, not waiting when it already finished.
                    if (!::ReadFile(pipe, data.data(), available, nullptr, &overlapped)) {
                        ::GetOverlappedResult(pipe, &overlapped, &read, TRUE);
                    } else {
                        ::GetOverlappedResult(pipe, &overlapped, &read, FALSE);
                    }
                    ::CloseHandle(overlapped.hEvent);
                    // Trims the buffer to the bytes actually read.
                    data.resize(read);
                    return data;
                }
            }
            ::Sleep(2);
        }
        // An empty result makes the caller's comparison fail instead of hanging.
        return {};
    }

  private:
    HANDLE pipes_[2];
    HANDLE events_[2];
    OVERLAPPED connects_[2] = {};
};

TEST(Win32HidTest, OverlappedReadsSurviveTimeOutsAndCancelWakesTheReader) {
    const std::wstring name =
        L"\\\\.\\pipe\\zrx-hid-test-" + std::to_wstring(::GetCurrentProcessId());
    PipeDevice device(name);
    ASSERT_TRUE(device.Valid());
    Win32Hid hid;
    ASSERT_TRUE(hid.Load());
    // The name is plain ASCII, so copying each wide character into a char gives the same path.
    std::string path(name.begin(), name.end());
    std::unique_ptr<HidConnection> connection = hid.Open(path);
    ASSERT_NE(connection, nullptr);

    unsigned char report[8] = {};
    // With nothing sent, a 30 ms read must end as TimedOut.
    EXPECT_EQ(connection->ReadReport(report, 8, 30).status, HidIoStatus::TimedOut);
    device.Send({0x19, 1, 2, 3, 4, 0, 0, 0});
    HidIoResult result = connection->ReadReport(report, 8, 2000);  // the same pending read
    ASSERT_EQ(result.status, HidIoStatus::Ok);
    EXPECT_EQ(result.bytes, 8u);
    EXPECT_EQ(report[0], 0x19);
    EXPECT_EQ(report[4], 4);

    const unsigned char row[8] = {0x15, 3, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0};
    result = connection->WriteReport(row, 8, 2000);
    EXPECT_EQ(result.status, HidIoStatus::Ok);
    EXPECT_EQ(result.bytes, 8u);
    // The peer must see exactly the eight bytes written, with no added or dropped byte.
    EXPECT_EQ(device.Receive(), std::vector<unsigned char>(row, row + 8));

    HidIoStatus waited = HidIoStatus::Ok;
    // A timeout of -1 waits with no limit, so only Cancel can end this read.
    std::thread reader([&] { waited = connection->ReadReport(report, 8, -1).status; });
    ::Sleep(30);
    // The sleep before this lets the reader thread reach its wait before the cancel arrives.
    connection->Cancel();
    reader.join();
    EXPECT_EQ(waited, HidIoStatus::Cancelled);
    // Cancellation persists: a later write on the same connection also reports Cancelled.
    EXPECT_EQ(connection->WriteReport(row, 8, 100).status, HidIoStatus::Cancelled);
    // The connection is released before the services are unloaded.
    connection.reset();
    hid.Unload();
}

}  // namespace
}  // namespace zrx
