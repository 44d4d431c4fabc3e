// A desktop for tests: windows put up by class and title, a global atom table and registered
// messages. Every send is recorded with the text its atom held while the window handled it.
// A window can be made to hang: a send to it then times out. Safe from several threads; the
// hook runs without the lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window_messages.h"

namespace zrx {

class RecordingWindows : public WindowMessaging {
  public:
    struct Received {
        WindowId window = 0;
        std::string message;  // the registered name, or "#N" for an unregistered number
        std::string text;     // what the atom in wParam held; empty when it is no atom
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
        unsigned timeoutMs = 0;
        bool handled = false;  // false: the window hung and the send timed out
    };

    WindowId AddWindow(const std::string& className, const std::string& title);
    void RemoveWindow(WindowId window);
    void SetHung(WindowId window, bool hung);
    void SetSendHook(std::function<void(const Received&)> hook);

    std::vector<Received> Sends() const;
    // The texts a window received, in order.
    std::vector<std::string> Texts(WindowId window) const;
    // Atoms added and not yet deleted.
    std::size_t LiveAtoms() const;

    WindowId FindTopLevelWindow(const std::string& className, const std::string& title) override;
    GlobalAtom AddGlobalAtom(const std::string& text) override;
    void DeleteGlobalAtom(GlobalAtom atom) override;
    std::uint32_t RegisterMessage(const std::string& name) override;
    SendOutcome SendBounded(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam, unsigned timeoutMs) override;

  private:
    struct Window {
        std::string className;
        std::string title;
        bool hung = false;
    };
    struct Atom {
        std::string text;
        int references = 0;
    };

    mutable std::mutex mutex_;
    std::map<WindowId, Window> windows_;
    WindowId nextWindow_ = 0x10010;
    std::map<GlobalAtom, Atom> atoms_;
    GlobalAtom nextAtom_ = 0xC000;
    std::map<std::string, std::uint32_t> messages_;
    std::uint32_t nextMessage_ = 0xC100;
    std::vector<Received> sends_;
    std::function<void(const Received&)> hook_;
};

}  // namespace zrx
