/*
 * Carries SimConnect calls over the wire and formats them for logs. A table indexed by operation
 * value gives each call's name and a signature with one letter per argument: D dword, F float, S
 * text, B bytes, P pointer. EncodeSimRequest writes each argument as its kind letter followed by
 * its value. DecodeSimRequest walks the operation's signature and requires each tag to match, so a
 * request is accepted only with exactly the arguments its signature lists. Replies carry the
 * sequence and a signed result, and messages pass their bytes through unchanged.
 */
#include "platform/common/sim_wire.h"

#include <cstdio>
#include <cstring>

namespace zrx {

namespace {

// Length word written in place of a blob for a null text or byte argument, so the decoder can tell
// null apart from empty.
constexpr std::uint32_t kNullCount = 0xFFFFFFFFu;

struct OperationInfo {
    const char* name;
    const char* signature;
};

// Indexed by the operation's value.
constexpr OperationInfo kOperations[kSimOperationCount + 1] = {
    {"?", nullptr},
    {"SimConnect_Open", "SPDPD"},
    {"SimConnect_Close", ""},
    {"SimConnect_MenuAddItem", "SDD"},
    {"SimConnect_MenuAddSubItem", "DSDD"},
    {"SimConnect_MenuDeleteItem", "D"},
    {"SimConnect_MenuDeleteSubItem", "DD"},
    {"SimConnect_SubscribeToSystemEvent", "DS"},
    {"SimConnect_UnsubscribeFromSystemEvent", "D"},
    {"SimConnect_RequestSystemState", "DS"},
    {"SimConnect_AddToDataDefinition", "DSSDFD"},
    {"SimConnect_RequestDataOnSimObject", "DDDDDDDD"},
    {"SimConnect_MapClientEventToSimEvent", "DS"},
    {"SimConnect_TransmitClientEvent", "DDDDD"},
    {"SimConnect_AddClientEventToNotificationGroup", "DDD"},
    {"SimConnect_SetNotificationGroupPriority", "DD"},
    {"SimConnect_Text", "DFDDB"},
};

// Any value above kSimOperationCount falls back to entry 0. Its null signature makes
// DecodeSimRequest reject the request, and its name prints as a question mark.
const OperationInfo& Info(SimOperation operation) {
    auto index = static_cast<std::uint32_t>(operation);
    return index <= kSimOperationCount ? kOperations[index] : kOperations[0];
}

// Appends bytes as a double-quoted literal. A quote or backslash gets a leading backslash, a zero
// byte becomes \0, and any other byte below 0x20 or from 0x7F up becomes \x with two uppercase hex
// digits. For example, a newline prints as \x0A.
void Quote(std::string& out, const std::string& bytes) {
    out += '"';
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

}  // namespace

const char* SimOperationName(SimOperation operation) {
    return Info(operation).name;
}

const char* SimOperationSignature(SimOperation operation) {
    return Info(operation).signature;
}

SimArgument SimArgument::Dword(std::uint32_t value) {
    SimArgument argument;
    argument.kind = 'D';
    argument.dword = value;
    return argument;
}

// Keeps the float's bit pattern in dword, so it travels as a plain u32 and AsFloat restores it
// exactly. A numeric cast would drop the fraction, turning 2.5 into 2.
SimArgument SimArgument::Float(float value) {
    SimArgument argument;
    argument.kind = 'F';
    std::memcpy(&argument.dword, &value, sizeof value);
    return argument;
}

// Widened to 64 bits so the wire layout is the same in 32- and 64-bit builds.
SimArgument SimArgument::Pointer(const void* value) {
    SimArgument argument;
    argument.kind = 'P';
    argument.pointer = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value));
    return argument;
}

// A null text is marked null with empty bytes, which keeps it distinct from an empty string.
// Copying from a C string stops at the first zero byte.
SimArgument SimArgument::Text(const char* text) {
    SimArgument argument;
    argument.kind = 'S';
    argument.null = text == nullptr;
    if (text) {
        argument.bytes = text;
    }
    return argument;
}

// Unlike Text, this copies exactly count bytes, zeros included. A null data pointer marks the
// argument null whatever count is.
SimArgument SimArgument::Bytes(const void* data, std::uint32_t count) {
    SimArgument argument;
    argument.kind = 'B';
    argument.null = data == nullptr;
    if (data) {
        argument.bytes.assign(static_cast<const char*>(data), count);
    }
    return argument;
}

float SimArgument::AsFloat() const {
    float value;
    std::memcpy(&value, &dword, sizeof value);
    return value;
}

// The arguments are not checked against the operation's signature here. A mismatch only shows when
// DecodeSimRequest rejects the frame.
WireBytes EncodeSimRequest(const SimWireRequest& request) {
    WireWriter writer;
    writer.U32(request.sequence).U32(static_cast<std::uint32_t>(request.operation));
    for (const SimArgument& argument : request.arguments) {
        // The tag byte is the kind letter itself, which the decoder compares with the signature
        // letter in the same position.
        writer.U8(static_cast<std::uint8_t>(argument.kind));
        switch (argument.kind) {
            case 'P':
                writer.U64(argument.pointer);
                break;
            case 'S':
            case 'B':
                if (argument.null) {
                    writer.U32(kNullCount);
                } else {
                    writer.Blob(argument.bytes);
                }
                break;
            // D and F arguments both travel as their 32-bit dword.
            default:
                writer.U32(argument.dword);
                break;
        }
    }
    return MakeWireFrame(kSimWireRequest, writer.Bytes());
}

// The result is written signed, so negative results read back unchanged through I32.
WireBytes EncodeSimReply(std::uint32_t sequence, std::int32_t result) {
    WireWriter writer;
    writer.U32(sequence).I32(result);
    return MakeWireFrame(kSimWireReply, writer.Bytes());
}

WireBytes EncodeSimMessage(const std::vector<std::uint8_t>& message) {
    return MakeWireFrame(kSimWireMessage, message);
}

bool DecodeSimRequest(const WireBytes& payload, SimWireRequest* request) {
    WireReader reader(payload);
    std::uint32_t operation = 0;
    if (!reader.U32(&request->sequence) || !reader.U32(&operation)) {
        return false;
    }
    // The raw value is cast before it is checked. An unknown value gets a null signature from Info
    // and fails just below.
    request->operation = static_cast<SimOperation>(operation);
    const char* signature = SimOperationSignature(request->operation);
    if (signature == nullptr) {
        return false;
    }
    // Arguments are cleared only after the header reads. On a later failure, request holds the
    // arguments decoded so far.
    request->arguments.clear();
    for (const char* kind = signature; *kind; ++kind) {
        std::uint8_t tag = 0;
        // A missing tag, or one that differs from the signature letter, fails the whole request.
        // That covers too few arguments and arguments of the wrong kind.
        if (!reader.U8(&tag) || tag != static_cast<std::uint8_t>(*kind)) {
            return false;
        }
        SimArgument argument;
        argument.kind = *kind;
        bool ok = false;
        switch (*kind) {
            case 'P':
                ok = reader.U64(&argument.pointer);
                break;
            case 'S':
            case 'B': {
                std::uint32_t count = 0;
                ok = reader.U32(&count);
                // The null marker leaves bytes empty. Any other count reads exactly that many
                // bytes, and a shortfall fails the read.
                if (ok && count == kNullCount) {
                    argument.null = true;
                } else if (ok) {
                    ok = reader.Raw(count, &argument.bytes);
                }
                break;
            }
            default:
                ok = reader.U32(&argument.dword);
                break;
        }
        if (!ok) {
            return false;
        }
        request->arguments.push_back(std::move(argument));
    }
    // Bytes left after the last signature argument make the request invalid, which rejects extra
    // arguments.
    return reader.AtEnd();
}

bool DecodeSimReply(const WireBytes& payload, std::uint32_t* sequence, std::int32_t* result) {
    WireReader reader(payload);
    return reader.U32(sequence) && reader.I32(result) && reader.AtEnd();
}

// Renders the call as its name followed by the arguments in parentheses. Floats use %g, pointers
// 0x hex, dwords decimal, and null texts and byte blocks the word null, while others are quoted.
// For example, a SimConnect_MenuDeleteItem request with dword 2 prints
// SimConnect_MenuDeleteItem(2).
std::string FormatSimCall(const SimWireRequest& request) {
    std::string out = SimOperationName(request.operation);
    out += '(';
    bool first = true;
    for (const SimArgument& argument : request.arguments) {
        if (!first) {
            out += ", ";
        }
        first = false;
        char number[32];
        switch (argument.kind) {
            case 'F':
                std::snprintf(number, sizeof number, "%g", static_cast<double>(argument.AsFloat()));
                out += number;
                break;
            case 'P':
                std::snprintf(number, sizeof number, "0x%llx",
                              static_cast<unsigned long long>(argument.pointer));
                out += number;
                break;
            case 'S':
            case 'B':
                if (argument.null) {
                    out += "null";
                } else {
                    Quote(out, argument.bytes);
                }
                break;
            default:
                out += std::to_string(argument.dword);
                break;
        }
    }
    out += ')';
    return out;
}

}  // namespace zrx
