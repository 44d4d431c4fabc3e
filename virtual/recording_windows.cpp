/*
 * Implements the test desktop. Windows, atoms and message numbers live in maps under one mutex,
 * and SendBounded reads all three to build a Received record for each send. Sends() and Texts()
 * return copies of that log, so a test can inspect it while other threads keep sending.
 */
#include "virtual/recording_windows.h"

namespace zrx {

// Ids step by 0x10 from nextWindow_'s start value and are not reused after RemoveWindow.
WindowId RecordingWindows::AddWindow(const std::string& className, const std::string& title) {
    std::lock_guard<std::mutex> lock(mutex_);
    const WindowId id = nextWindow_;
    nextWindow_ += 0x10;
    windows_[id] = Window{className, title, false};
    return id;
}

void RecordingWindows::RemoveWindow(WindowId window) {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(window);
}

void RecordingWindows::SetHung(WindowId window, bool hung) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = windows_.find(window);
    if (found != windows_.end()) {
        found->second.hung = hung;
    }
}

void RecordingWindows::SetSendHook(std::function<void(const Received&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<RecordingWindows::Received> RecordingWindows::Sends() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sends_;
}

std::vector<std::string> RecordingWindows::Texts(WindowId window) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const Received& received : sends_) {
        // Only handled sends count, so text sent to a hung window appears in Sends() but not here.
        if (received.window == window && received.handled) {
            texts.push_back(received.text);
        }
    }
    return texts;
}

std::size_t RecordingWindows::LiveAtoms() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return atoms_.size();
}

WindowId RecordingWindows::FindTopLevelWindow(const std::string& className,
                                              const std::string& title) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Matches class and title exactly, case included. With duplicates the lowest id wins because
    // the map iterates in id order. 0 means no match.
    for (const auto& [id, window] : windows_) {
        if (window.className == className && window.title == title) {
            return id;
        }
    }
    return 0;
}

GlobalAtom RecordingWindows::AddGlobalAtom(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empty text or text over 255 bytes gets atom 0. Text already present returns its atom with
    // one more reference, so two adds need two deletes.
    if (text.empty() || text.size() > 255) {
        return 0;
    }
    for (auto& [atom, entry] : atoms_) {
        if (entry.text == text) {
            ++entry.references;
            return atom;
        }
    }
    const GlobalAtom atom = nextAtom_++;
    atoms_[atom] = Atom{text, 1};
    return atom;
}

void RecordingWindows::DeleteGlobalAtom(GlobalAtom atom) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = atoms_.find(atom);
    // Unknown atoms are ignored. An entry leaves the table only with its last reference, and that
    // table is what LiveAtoms counts.
    if (found != atoms_.end() && --found->second.references <= 0) {
        atoms_.erase(found);
    }
}

std::uint32_t RecordingWindows::RegisterMessage(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = messages_.find(name);
    if (found != messages_.end()) {
        return found->second;
    }
    // The same name always gets the same number; new names count up from nextMessage_'s start
    // value.
    const std::uint32_t number = nextMessage_++;
    messages_[name] = number;
    return number;
}

SendOutcome RecordingWindows::SendBounded(WindowId window, std::uint32_t message,
                                          std::uintptr_t wParam, std::intptr_t lParam,
                                          unsigned timeoutMs) {
    Received received;
    std::function<void(const Received&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto target = windows_.find(window);
        if (target == windows_.end()) {
            return SendOutcome::Failed;
        }
        received.window = window;
        received.message = "#" + std::to_string(message);
        // Names the message by reverse lookup. An unregistered number stays "#N", for example
        // "#16" for 16.
        for (const auto& [name, number] : messages_) {
            if (number == message) {
                received.message = name;
            }
        }
        auto atom = atoms_.find(static_cast<GlobalAtom>(wParam));
        // wParam is read as an atom only when it fits in 16 bits and is live now, so the recorded
        // text is what the atom held at the moment of the send.
        if (wParam <= 0xFFFF && atom != atoms_.end()) {
            received.text = atom->second.text;
        }
        received.wParam = wParam;
        received.lParam = lParam;
        received.timeoutMs = timeoutMs;
        received.handled = !target->second.hung;
        sends_.push_back(received);
        // The hook is copied under the lock and called after it is released, so a hook may call
        // back into this object without deadlocking.
        hook = hook_;
    }
    if (hook) {
        hook(received);
    }
    // A hung window still has its send recorded and the hook called; only the outcome differs.
    return received.handled ? SendOutcome::Handled : SendOutcome::TimedOut;
}

}  // namespace zrx
