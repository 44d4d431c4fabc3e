// The Windows connection through a stand-in SimConnect.dll beside this program: every
// argument reaches the library intact and every message reaches the portable routine whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/native.h"
#include "virtual/sim_message_builder.h"

namespace zrx {
namespace {

// The stand-in library's own control functions.
class StandInLibrary {
  public:
    // Looks up the control functions in the SimConnect.dll already loaded in this process; if none
    // is loaded, every pointer stays null and Found is false.
    StandInLibrary() {
        HMODULE module = ::GetModuleHandleW(L"SimConnect.dll");
        if (module == nullptr) {
            return;
        }
        Take(module, "StandIn_Queue", &queue_);
        Take(module, "StandIn_SetResult", &setResult_);
        Take(module, "StandIn_CallCount", &callCount_);
        Take(module, "StandIn_GetCall", &getCall_);
        Take(module, "StandIn_Reset", &reset_);
    }
    bool Found() const { return queue_ && setResult_ && callCount_ && getCall_ && reset_; }

    void Queue(const SimBytes& message) {
        queue_(message.data(), static_cast<DWORD>(message.size()));
    }
    void SetResult(const char* function, HRESULT result) { setResult_(function, result); }
    void Reset() { reset_(); }
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        // A first getCall_ with no buffer gives the length of the call's text; the second fills a
        // buffer one byte longer than that, and the text is taken up to its first NUL.
        for (DWORD i = 0, count = callCount_(); i < count; ++i) {
            std::string line(getCall_(i, nullptr, 0), '\0');
            std::vector<char> buffer(line.size() + 1);
            getCall_(i, buffer.data(), static_cast<DWORD>(buffer.size()));
            calls.emplace_back(buffer.data());
        }
        return calls;
    }

  private:
    // GetProcAddress gives an untyped function pointer, and the cast through void(*)() turns it
    // into the typed one; a missing export leaves it null.
    template <typename Function>
    static void Take(HMODULE module, const char* name, Function* out) {
        *out = reinterpret_cast<Function>(
            reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
    }
    HRESULT(__stdcall* queue_)(const void*, DWORD) = nullptr;
    void(__stdcall* setResult_)(LPCSTR, HRESULT) = nullptr;
    DWORD(__stdcall* callCount_)() = nullptr;
    DWORD(__stdcall* getCall_)(DWORD, char*, DWORD) = nullptr;
    void(__stdcall* reset_)() = nullptr;
};

// Writes a pointer as p followed by %p, the form the expected call lines use for pointer
// arguments, so they can be built from the test's own addresses.
std::string Pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof(text), "p%p", p);
    return text;
}

// Everything Collect gathers during one dispatch: each message's bytes and the context that came
// with it; throwOnFirst makes the first delivery throw.
struct Delivered {
    std::vector<SimBytes> messages;
    std::vector<void*> contexts;
    bool throwOnFirst = false;
};

void Collect(const void* message, std::uint32_t size, void* context) {
    auto* delivered = static_cast<Delivered*>(context);
    const auto* bytes = static_cast<const unsigned char*>(message);
    delivered->messages.emplace_back(bytes, bytes + size);
    delivered->contexts.push_back(context);
    // The message is recorded before the throw, so a test still counts the one that threw.
    if (delivered->throwOnFirst && delivered->messages.size() == 1) {
        throw std::runtime_error("a routine that throws");
    }
}

class Win32SimConnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sim.Open(&handle, "ZRX-RADIO", nullptr, 0, nullptr, 0), kSimOk);
        ASSERT_NE(handle, nullptr);
        library = StandInLibrary();  // the library is loaded by now
        ASSERT_TRUE(library.Found());
        // Reset comes before the second Open, so each test's record starts with that Open, and a
        // test's own first call is recorded[1].
        library.Reset();
        ASSERT_EQ(sim.Open(&handle, "ZRX-RADIO", nullptr, 0, nullptr, 0), kSimOk);
    }
    void TearDown() override { library.Reset(); }

    NativeSimConnect sim;
    SimHandle handle = nullptr;
    StandInLibrary library;
};

TEST_F(Win32SimConnectTest, EveryArgumentArrivesIntact) {
    int window = 0, event = 0;
    SimHandle second = nullptr;
    // Quotes and backslashes in the name come back escaped in the record, and 0x0402 and
    // 0xFFFFFFFF are recorded in decimal as 1026 and 4294967295.
    EXPECT_EQ(sim.Open(&second, "ZRX-XPNDR \"t\\x\"", &window, 0x0402, &event, 0xFFFFFFFFu),
              kSimOk);
    // Opening again while connected gives back the same handle.
    EXPECT_EQ(second, handle);
    // sizeof(menu) is 18: three NUL-ended strings, 6, 7 and 4 bytes, plus the literal's own NUL,
    // all sent as raw bytes.
    const char menu[] = "Title\0Prompt\0One\0";
    const std::vector<std::pair<SimResult, std::string>> calls = {
        {sim.MenuAddItem(handle, "ZRX-RADIO", 1, 0xDEADBEEFu),
         "SimConnect_MenuAddItem(\"ZRX-RADIO\", 1, 3735928559)"},
        {sim.MenuAddSubItem(handle, 1, "Reload Radios", 2, 3),
         "SimConnect_MenuAddSubItem(1, \"Reload Radios\", 2, 3)"},
        {sim.MenuDeleteSubItem(handle, 1, 2), "SimConnect_MenuDeleteSubItem(1, 2)"},
        {sim.MenuDeleteItem(handle, 1), "SimConnect_MenuDeleteItem(1)"},
        {sim.SubscribeToSystemEvent(handle, 4, "SimStart"),
         "SimConnect_SubscribeToSystemEvent(4, \"SimStart\")"},
        {sim.UnsubscribeFromSystemEvent(handle, 4), "SimConnect_UnsubscribeFromSystemEvent(4)"},
        {sim.RequestSystemState(handle, 5, "Sim"), "SimConnect_RequestSystemState(5, \"Sim\")"},
        {sim.AddToDataDefinition(handle, 6, "COM STANDBY FREQUENCY:1", "Khz", 3, 0.1f, 7),
         "SimConnect_AddToDataDefinition(6, \"COM STANDBY FREQUENCY:1\", \"Khz\", 3, "
         "f0x3DCCCCCD, 7)"},
        {sim.RequestDataOnSimObject(handle, 2, 8, 0, 2, 3, 9, 10, 0x80000000u),
         "SimConnect_RequestDataOnSimObject(2, 8, 0, 2, 3, 9, 10, 2147483648)"},
        {sim.MapClientEventToSimEvent(handle, 11, "ZRX-XPNDR.Mode"),
         "SimConnect_MapClientEventToSimEvent(11, \"ZRX-XPNDR.Mode\")"},
        {sim.TransmitClientEvent(handle, 0, 11, 0xFFFFFFFEu, 1, 0x10),
         "SimConnect_TransmitClientEvent(0, 11, 4294967294, 1, 16)"},
        {sim.AddClientEventToNotificationGroup(handle, 12, 11, true),
         "SimConnect_AddClientEventToNotificationGroup(12, 11, 1)"},
        {sim.AddClientEventToNotificationGroup(handle, 12, 13, false),
         "SimConnect_AddClientEventToNotificationGroup(12, 13, 0)"},
        {sim.SetNotificationGroupPriority(handle, 12, 1),
         "SimConnect_SetNotificationGroupPriority(12, 1)"},
        {sim.Text(handle, 0x200, -2.5f, 14, sizeof(menu), menu),
         "SimConnect_Text(512, f0xC0200000, 14, 18, "
         "b5469746C650050726F6D7074004F6E650000)"},
        {sim.Close(handle), "SimConnect_Close()"},
    };
    std::vector<std::string> recorded = library.Calls();
    // Two records come before these calls: SetUp's second Open and this test's Open of second.
    ASSERT_EQ(recorded.size(), calls.size() + 2);
    EXPECT_EQ(recorded[1], "SimConnect_Open(\"ZRX-XPNDR \\\"t\\\\x\\\"\", " + Pointer(&window) +
                               ", 1026, " + Pointer(&event) + ", 4294967295)");
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, kSimOk) << calls[i].second;
        EXPECT_EQ(recorded[i + 2], calls[i].second);
    }
}

TEST_F(Win32SimConnectTest, DispatchHandsEveryMessageWholeToTheRoutineWithItsContext) {
    const std::vector<SimBytes> queued = {
        simmsg::Open("Stand-in", {10, 0, 61259, 0}, {10, 0, 61259, 0}),
        simmsg::Event(0, 3, sim::kMenuTimeout),
        simmsg::ObjectData(2, {simmsg::Datum::Float32(3, 118.525f), simmsg::Datum::Int32(1, 1)}),
    };
    for (const SimBytes& message : queued) {
        library.Queue(message);
    }
    Delivered delivered;
    EXPECT_EQ(sim.CallDispatch(handle, Collect, &delivered), kSimOk);
    EXPECT_EQ(delivered.messages, queued);  // sizes and bytes
    // Every delivery must carry the same context pointer that CallDispatch was given.
    EXPECT_EQ(delivered.contexts, std::vector<void*>(3, &delivered));

    delivered = Delivered();
    // The first dispatch drained the queue, so the second delivers nothing.
    EXPECT_EQ(sim.CallDispatch(handle, Collect, &delivered), kSimOk);
    EXPECT_TRUE(delivered.messages.empty());
}

TEST_F(Win32SimConnectTest, TheEventOpenTookIsSetWhenMessagesAreQueued) {
    std::unique_ptr<WakeEvent> wake = sim.CreateWakeEvent();
    ASSERT_TRUE(wake);
    // The record must show the wake event's handle as the fourth Open argument.
    ASSERT_EQ(sim.Open(&handle, "ZRX-RADIO", nullptr, 0, wake->OpenHandle(), 0), kSimOk);
    EXPECT_EQ(library.Calls().back(), "SimConnect_Open(\"ZRX-RADIO\", " + Pointer(nullptr) +
                                          ", 0, " + Pointer(wake->OpenHandle()) + ", 0)");
    const std::chrono::milliseconds now(0);
    // A zero timeout only tests whether the event is set; nothing is queued yet, so it is not.
    EXPECT_FALSE(wake->Wait(now));
    library.Queue(simmsg::Event(0, 1, 1));
    library.Queue(simmsg::Event(0, 2, 2));
    // Two queued messages leave the event set once, and the wait that sees it also clears it.
    EXPECT_TRUE(wake->Wait(now));
    EXPECT_FALSE(wake->Wait(now)) << "an auto-reset event";
    Delivered delivered;
    EXPECT_EQ(sim.CallDispatch(handle, Collect, &delivered), kSimOk);
    EXPECT_EQ(delivered.messages.size(), 2u);
    // A signal from this side (the work queue's) reaches the same wait.
    wake->Signal();
    EXPECT_TRUE(wake->Wait(now));
}

// The routine throws on the first message, yet CallDispatch still returns kSimOk and the second
// message is delivered as well.
TEST_F(Win32SimConnectTest, AnExceptionInTheRoutineStaysOnOurSide) {
    library.Queue(simmsg::Event(0, 1, 1));
    library.Queue(simmsg::Event(0, 2, 2));
    Delivered delivered;
    delivered.throwOnFirst = true;
    EXPECT_EQ(sim.CallDispatch(handle, Collect, &delivered), kSimOk);
    EXPECT_EQ(delivered.messages.size(), 2u);
}

TEST_F(Win32SimConnectTest, TheLibrarysFailuresComeBackAsTheyAre) {
    const HRESULT refused = static_cast<HRESULT>(0xC000010Bu);
    library.SetResult("SimConnect_TransmitClientEvent", refused);
    EXPECT_EQ(sim.TransmitClientEvent(handle, 0, 1, 0, 1, 0x10), refused);
    library.SetResult("SimConnect_Open", E_FAIL);
    SimHandle again = nullptr;
    EXPECT_EQ(sim.Open(&again, "ZRX-RADIO", nullptr, 0, nullptr, 0), E_FAIL);
    // A failed Open leaves the handle null.
    EXPECT_EQ(again, nullptr);
    int foreign = 0;
    // A handle that never came from Open gives a failure.
    EXPECT_LT(sim.MenuDeleteItem(&foreign, 1), 0);
}

}  // namespace
}  // namespace zrx
