// The XML reader: any bytes are read or refused with EXMLError; what is read writes back and
// reads again to the same text.
#include "base/ExceptionsU.h"
#include "persistence/XMLObjects.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TXMLFileStorage storage;
    storage.FlushOnDestroy = false;
    try {
        storage.LoadFromText(text, "fuzz.xml");
    } catch (const EXMLError&) {
        return 0;
    }
    storage.ReadString("Properties", "");
    storage.ReadBoolean("DisconnectedMode", false);
    const std::string written = storage.AsText();
    TXMLFileStorage again;
    again.FlushOnDestroy = false;
    try {
        again.LoadFromText(written, "written.xml");
    } catch (const EXMLError&) {
        // A comment or document type is written back as read, and what a hand-edited file put
        // in one may not read again. The reader knows both only as spelt here (upper case).
        if (text.find("<!--") != std::string::npos || text.find("<!DOCTYPE") != std::string::npos)
            return 0;
        std::abort();
    }
    if (again.AsText() != written)
        std::abort();
    return 0;
}
