// Board identification: the identity EEPROM read once per board on the machine, serialised
// between programs by a named lock and shared through a named block.
#include <cstdio>

#include "boards/board_names.h"
#include "boards/vantrel_controller.h"

namespace zrx {

namespace {

constexpr int kIdentityEeprom = 1;
constexpr unsigned kLockPollMs = 200;
constexpr unsigned kLockSettleMs = 5;
// Every other program gives the lock up within a bounded time (each reply is waited for a
// bounded time); one that keeps it longer is stuck.
constexpr int kLockWaitMs = 10000;

constexpr std::uint32_t kRangeAFlag = 1u << 0;
constexpr std::uint32_t kRangeBFlag = 1u << 8;
constexpr std::uint32_t kRangeCFlag = 1u << 10;
constexpr std::uint32_t kRangeDFlag = 1u << 13;

// Two hexadecimal digits, or -1.
int HexByte(const std::string& text, std::size_t at) {
    if (at + 2 > text.size()) {
        return -1;
    }
    int high = HexDigit(text[at]);
    int low = HexDigit(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

bool CVantrelController::GetModel(std::string& model, int index, bool refresh) {
    std::lock_guard<std::mutex> lock(identificationLock_);
    unsigned char high = 0;
    unsigned char low = 0;
    bool known = false;
    if (index == kIdentityEeprom && Identify(refresh)) {
        const std::string text = identity_.ModelText();
        const int h = HexByte(text, 0);
        const int l = HexByte(text, 2);
        if (h >= 0 && l >= 0) {
            high = static_cast<unsigned char>(h);
            low = static_cast<unsigned char>(l);
            known = true;
        }
    }
    if (!known && !ReadModelBytes(index, refresh, &high, &low)) {
        model.clear();
        return false;
    }
    char text[8];
    std::snprintf(text, sizeof text, "%.02X%.02X", high, low);
    model = text;
    return true;
}

BoardIdentity CVantrelController::GetIdentity() {
    std::lock_guard<std::mutex> lock(identificationLock_);
    return identity_;
}

bool CVantrelController::Identify(bool refresh) {
    if (!refresh) {
        if (!identity_.ModelText().empty()) {
            return true;
        }
        if (ReadSharedIdentity()) {
            return true;
        }
    }
    ReleaseIdentity();

    // One program at a time reads a board's EEPROM: the replies reach every program that has
    // the board open.
    const std::string serial = GetSerialNumber();
    I2cLock lock(*this, kLockWaitMs, kLockPollMs);
    if (!lock.Held()) {
        identity_ = BoardIdentity();
        return false;
    }
    clock_.SleepMs(kLockSettleMs);

    // A program that held the lock before us may have just published the record.
    if (!refresh && ReadSharedIdentity()) {
        return true;
    }

    const bool wasOn = IsI2cModeOn();
    if (!wasOn) {
        SetI2cMode(true);  // when this fails, the first EEPROM read fails too
    }
    EepromIdentityBytes bytes;
    const bool read = ReadIdentityEeprom(&bytes);
    if (!wasOn) {
        SetI2cMode(false);
    }
    if (!read) {
        identity_ = BoardIdentity();
        return false;
    }
    identity_ = BuildIdentity(bytes, serial);
    PublishIdentity();
    return true;
}

bool CVantrelController::ReadIdentityEeprom(EepromIdentityBytes* out) {
    EepromIdentityBytes b;
    unsigned char x = 0, y = 0, z = 0, w = 0;
    if (!ReadEeprom(kIdentityEeprom, 0x80, &x, &y)) {
        return false;
    }
    if (x != 0xFF && y != 0xFF) {
        b.modelHigh = x;
        b.modelLow = y;
    }
    if (!ReadEeprom(kIdentityEeprom, 0x65, &x, &y) || !ReadEeprom(kIdentityEeprom, 0x90, &z, &w)) {
        return false;
    }
    b.flags = static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(y) << 8 |
              static_cast<std::uint32_t>(z) << 16 | static_cast<std::uint32_t>(w) << 24;
    if (b.flags == 0xFFFFFFFFu && b.modelHigh == 0xFF && b.modelLow == 0xFF) {
        b.flags = 0;  // a blank EEPROM
    }
    if (b.flags & kRangeAFlag) {
        if (!ReadEeprom(kIdentityEeprom, 0x69, &x, &y)) {
            return false;
        }
        b.rangeAFirst = x;
        b.rangeALast = y;
    }
    if (b.flags & kRangeBFlag) {
        if (!ReadEeprom(kIdentityEeprom, 0x7B, &x, &y)) {
            return false;
        }
        b.rangeBFirst = x;
        b.rangeBLast = y;
        if ((x == 1 && y == 0xFF) || (x != 0 && y == 0)) {
            b.rangeBLast = 256;
        }
    }
    if (b.flags & kRangeCFlag) {
        if (!ReadEeprom(kIdentityEeprom, 0x67, &x, &y)) {
            return false;
        }
        b.rangeCFirst = x;
        b.rangeCLast = y;
    }
    if (b.flags & kRangeDFlag) {
        if (!ReadEeprom(kIdentityEeprom, 0x63, &x, &y)) {
            return false;
        }
        b.rangeDFirst = x;
        b.rangeDLast = y;
    }
    if (!ReadEeprom(kIdentityEeprom, 0x7F, &x)) {
        return false;
    }
    b.revision = x;
    if (!ReadEeprom(kIdentityEeprom, 0x83, &x, &y, &z)) {
        return false;
    }
    b.date[0] = x;
    b.date[1] = y;
    b.date[2] = z;
    *out = b;
    return true;
}

bool CVantrelController::ReadSharedIdentity() {
    if (identityBlock_) {
        return false;
    }
    CreateResult result = CreateResult::Failed;
    std::unique_ptr<SharedBlock> block = named_.OpenOrCreateSharedBlock(
        IdentityBlockName(GetProductId(), GetBoardName()), BoardIdentity::kBytes, &result);
    if (!block || result != CreateResult::AlreadyExisted) {
        return false;  // nobody has published it: our handle closes and the new block goes
    }
    std::array<unsigned char, BoardIdentity::kBytes> bytes{};
    if (!block->Read(bytes.data(), bytes.size())) {
        return false;
    }
    BoardIdentity shared = BoardIdentity::FromBytes(bytes.data());
    if (shared.ModelText().empty()) {
        return false;  // made but not yet filled in by its publisher
    }
    identity_ = shared;
    identityBlock_ = std::move(block);  // keeps the record alive while this program lives
    return true;
}

bool CVantrelController::PublishIdentity() {
    if (identityBlock_) {
        return false;
    }
    std::unique_ptr<SharedBlock> block = named_.OpenOrCreateSharedBlock(
        IdentityBlockName(GetProductId(), GetBoardName()), BoardIdentity::kBytes, nullptr);
    if (!block) {
        return false;
    }
    const auto bytes = identity_.ToBytes();
    if (!block->Write(bytes.data(), bytes.size())) {
        return false;
    }
    identityBlock_ = std::move(block);
    return true;
}

void CVantrelController::ReleaseIdentity() {
    identityBlock_.reset();
}

bool CVantrelController::ReadModelBytes(int index, bool refresh, unsigned char* high,
                                        unsigned char* low) {
    if (index < 1 || index > 8) {
        return false;
    }
    auto& cached = modelCache_[static_cast<std::size_t>(index - 1)];
    if (!refresh && cached[0] >= 0) {
        *high = static_cast<unsigned char>(cached[0]);
        *low = static_cast<unsigned char>(cached[1]);
        return true;
    }
    // The mode check, the read and the mode's return are one step for other programs.
    I2cLock lock(*this, kLockWaitMs, kLockPollMs);
    if (!lock.Held()) {
        return false;
    }
    const bool wasOn = IsI2cModeOn();
    if (!wasOn) {
        SetI2cMode(true);
    }
    unsigned char a = 0xFF, b = 0xFF;
    const bool read = ReadEeprom(index, 0x80, &a, &b);
    if (!wasOn) {
        SetI2cMode(false);
    }
    if (!read) {
        return false;
    }
    if (IsMisprogrammedTransponder(GetSerialNumber(), a, b)) {
        a = 0x33;
        b = 0x05;
    }
    if (a == 0xFF || b == 0xFF) {
        return false;
    }
    cached = {a, b};
    *high = a;
    *low = b;
    return true;
}

}  // namespace zrx
