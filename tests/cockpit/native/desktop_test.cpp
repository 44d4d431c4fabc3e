// The desktop zrx-sim plays: the TCP_CLIENT receiver found only by its class and empty title,
// atoms counted by reference, texts read from the atom, and a closed or hung receiver.
#include "cockpit/desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrx {
namespace cockpit {
namespace {

class DesktopTest : public ::testing::Test {
  protected:
    // Ask stamps each request with the next sequence number, hands it to desktop.Handle and
    // expects a reply that echoes that same sequence. A missing reply is reported, and a default
    // WindowWireReply comes back so the test goes on to its later checks. The number is narrowed
    // to 32 bits before it is sent.
    WindowWireReply Ask(WindowOperation operation, const std::string& text = "",
                        std::uint64_t number = 0) {
        WindowWireRequest request;
        request.sequence = ++sequence_;
        request.operation = operation;
        request.text = text;
        request.number = static_cast<std::uint32_t>(number);
        std::optional<WindowWireReply> reply = desktop.Handle(request);
        EXPECT_TRUE(reply.has_value());
        EXPECT_EQ(reply ? reply->sequence : 0, sequence_);
        return reply.value_or(WindowWireReply{});
    }
    // SendText registers the "SWITCH" message to learn its number, adds the text as an atom and
    // carries the atom in wParam. It deletes the atom after the send, so that atom's reference
    // count ends where it started. The reply comes back untouched, so an empty optional means the
    // receiver did not answer.
    std::optional<WindowWireReply> SendText(std::uint64_t window, const std::string& text) {
        WindowWireRequest request;
        request.sequence = ++sequence_;
        request.operation = WindowOperation::Send;
        request.window = window;
        request.number =
            static_cast<std::uint32_t>(Ask(WindowOperation::RegisterMessage, "SWITCH").value);
        const std::uint64_t atom = Ask(WindowOperation::AddAtom, text).value;
        // The sequence is taken again because the two Ask calls above each used up a number after
        // the one set earlier; the send must carry the newest.
        request.sequence = ++sequence_;
        request.wParam = atom;
        std::optional<WindowWireReply> reply = desktop.Handle(request);
        Ask(WindowOperation::DeleteAtom, "", atom);
        return reply;
    }
    // Receiver searches with the class name and no title. It dereferences the reply directly, so
    // it relies on FindWindow always answering; a value of 0 means nothing was found.
    std::uint64_t Receiver() {
        WindowWireRequest request;
        request.operation = WindowOperation::FindWindow;
        request.text = "TCP_CLIENT";
        return desktop.Handle(request)->value;
    }

    std::vector<std::string> record;
    std::vector<std::string> story;
    Desktop desktop{{[this](const std::string& line) { record.push_back(line); },
                     [this](const std::string& line) { story.push_back(line); }}};

  private:
    std::uint32_t sequence_ = 0;
};

TEST_F(DesktopTest, TheReceiverTakesTextsFromAtoms) {
    const std::uint64_t receiver = Receiver();
    ASSERT_NE(receiver, 0u);
    WindowWireRequest titled;
    titled.operation = WindowOperation::FindWindow;
    titled.text = "TCP_CLIENT";
    titled.title = "x";
    // The same class with a title "x" is not matched.
    EXPECT_EQ(desktop.Handle(titled)->value, 0u);

    // One text twice: the same atom, alive until its last reference goes.
    const std::uint64_t first = Ask(WindowOperation::AddAtom, "TCAS_MODE_SWITCH=4").value;
    EXPECT_EQ(Ask(WindowOperation::AddAtom, "TCAS_MODE_SWITCH=4").value, first);
    EXPECT_TRUE(Ask(WindowOperation::DeleteAtom, "", first).ok);
    EXPECT_TRUE(Ask(WindowOperation::DeleteAtom, "", first).ok);
    // Two adds of one text gave two references; both deletes above used them up, so a third delete
    // fails.
    EXPECT_FALSE(Ask(WindowOperation::DeleteAtom, "", first).ok);
    // A 256-character text is refused as an atom.
    EXPECT_FALSE(Ask(WindowOperation::AddAtom, std::string(256, 'a')).ok);

    std::optional<WindowWireReply> reply = SendText(receiver, "XPNDR_IDENT=1");
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(desktop.ReceivedTexts(), std::vector<std::string>{"XPNDR_IDENT=1"});
    EXPECT_EQ(story.back(), "TCP_CLIENT receives XPNDR_IDENT=1");
    // receiver + 1 names no window, so the send is answered but fails.
    EXPECT_FALSE(SendText(receiver + 1, "XPNDR_IDENT=0")->ok);
}

TEST_F(DesktopTest, AClosedReceiverIsNotFoundAndAHungOneDoesNotAnswer) {
    const std::uint64_t receiver = Receiver();
    desktop.SetReceiver(Desktop::Receiver::Absent);
    EXPECT_EQ(Receiver(), 0u);
    // While Absent, the receiver is not found, and a send to its old handle is answered with a
    // failure.
    EXPECT_FALSE(SendText(receiver, "XPNDR_IDENT=1")->ok);

    desktop.SetReceiver(Desktop::Receiver::Hung);
    EXPECT_EQ(Receiver(), receiver);
    // While Hung, the receiver is still found, but a send gets no reply at all and its text is not
    // recorded.
    EXPECT_FALSE(SendText(receiver, "TCAS_MODE_SWITCH=0").has_value());
    EXPECT_TRUE(desktop.ReceivedTexts().empty());

    // Back to Answering, the same handle found at the start takes texts again.
    desktop.SetReceiver(Desktop::Receiver::Answering);
    EXPECT_TRUE(SendText(receiver, "TCAS_MODE_SWITCH=3")->ok);
    EXPECT_EQ(desktop.ReceivedTexts(), std::vector<std::string>{"TCAS_MODE_SWITCH=3"});
}

}  // namespace
}  // namespace cockpit
}  // namespace zrx
