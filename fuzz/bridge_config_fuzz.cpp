// The relay's configuration file: the XML as a user edits it, its fsuipc entries, and the
// offset and number texts in them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/bridge_config.h"
#include "platform/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zrx::ParseOffset(text);
    zrx::ParseDecimal(text);
    // The file's bytes in whatever encoding they declare, as the relay loads them; then every
    // fsuipc entry anywhere in it, as a chosen function would read them.
    zrx::XmlDocument document;
    if (!document.LoadBytes(text)) {
        return 0;
    }
    zrx::XmlNodeList entries;
    if (document.SelectNodes("//fsuipc", document.DocumentElement(), &entries)) {
        for (const zrx::XmlNode& node : entries) {
            const zrx::FsuipcEntry entry = zrx::MakeFsuipcEntry(node);
            entry.PauseMs();
            if (entry.Kind() == zrx::FsuipcEntryKind::Write) {
                entry.WriteBytes();
            }
            if (auto offset = node.AttributeValue("offset")) {
                zrx::ParseOffset(*offset);
            }
        }
    }
    return 0;
}
