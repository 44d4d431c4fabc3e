// The window-messaging adapter against a real receiver window in another process (the
// xpndr_receiver program, started by wine_xpndr.sh), and ZRX-XPNDR's switch texts through it.
// ZRX_RECEIVER_OUTPUT names the file the receiver writes each text it takes to; the receiver
// hangs on "TCAS_MODE_SWITCH=0", which comes last.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/win32/win32_window_messages.h"
#include "tests/transponder/xpndr_rig.h"

namespace zrx {
namespace {

using Strings = std::vector<std::string>;

Strings ReceivedTexts() {
    Strings lines;
    const char* path = std::getenv("ZRX_RECEIVER_OUTPUT");
    std::ifstream in(path ? path : "");
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(WindowMessagingWineTest, FindsTheReceiverAndHandsItAText) {
    Win32WindowMessaging windows;
    const WindowId receiver = windows.FindTopLevelWindow("TCP_CLIENT", "");
    ASSERT_NE(receiver, 0u);
    EXPECT_EQ(windows.FindTopLevelWindow("TCP_CLIENT", "a title"), 0u);
    EXPECT_EQ(windows.FindTopLevelWindow("NO_SUCH_CLASS", ""), 0u);

    const std::uint32_t message = windows.RegisterMessage("SWITCH");
    EXPECT_NE(message, 0u);
    EXPECT_EQ(windows.RegisterMessage("SWITCH"), message);
    const GlobalAtom atom = windows.AddGlobalAtom("ADAPTER_TEXT=1");
    ASSERT_NE(atom, 0u);
    const std::size_t before = ReceivedTexts().size();
    EXPECT_EQ(windows.SendBounded(receiver, message, atom, 0, 3000), SendOutcome::Handled);
    windows.DeleteGlobalAtom(atom);
    wchar_t name[64];
    EXPECT_EQ(GlobalGetAtomNameW(atom, name, 64), 0u);  // gone with its last reference
    const Strings texts = ReceivedTexts();
    ASSERT_EQ(texts.size(), before + 1);
    EXPECT_EQ(texts.back(), "ADAPTER_TEXT=1");
    EXPECT_EQ(windows.SendBounded(0x7FFFFFF0, message, 0, 0, 1000), SendOutcome::Failed);
}

// Stateless, and alive for as long as any program thread may use it.
Win32WindowMessaging desktopWindows;

class TransponderWineTest : public XpndrRig {
  protected:
    TransponderWineTest() { UseWindows(&desktopWindows); }
};

TEST_F(TransponderWineTest, SwitchTextsReachTheReceiverBeforeTheirEvents) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    const std::size_t before = ReceivedTexts().size();
    Start();
    Fly();
    TapAndWait(*board, 19);
    board->Press(12);
    board->Release(12);
    ASSERT_TRUE(Eventually([&] { return ReceivedTexts().size() >= before + 4; }));
    Sync();
    Strings texts = ReceivedTexts();
    texts.erase(texts.begin(), texts.begin() + static_cast<long>(before));
    EXPECT_EQ(texts,
              (Strings{"XPNDR_IDENT=0", "TCAS_MODE_SWITCH=4", "XPNDR_IDENT=1", "XPNDR_IDENT=0"}));
    EXPECT_EQ(Journal(), (Strings{"event 10 0", "event 7 3", "event 10 1", "event 10 0"}));
    EXPECT_EQ(Stop(), 0);
}

// Last: the receiver stays busy for seconds after this text.
TEST_F(TransponderWineTest, AReceiverThatDoesNotAnswerIsGivenUpAfterTheTimeOut) {
    std::shared_ptr<VirtualBoard> board = AddBoard("00003305");
    Start();
    Fly();
    const std::size_t mark = Transmitted().size();
    TapAndWait(*board, 17);
    ASSERT_TRUE(WaitForTransmitted(mark + 1));
    // The module went on without the receiver's answer: it saw the time-out.
    EXPECT_EQ(Journal(mark), Strings{"event 7 1"});
    EXPECT_EQ(LogCount("The TCP_CLIENT window did not take TCAS_MODE_SWITCH=0 within 3000 ms"), 1u);
    EXPECT_EQ(ReceivedTexts().back(), "TCAS_MODE_SWITCH=0");
    EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace zrx
