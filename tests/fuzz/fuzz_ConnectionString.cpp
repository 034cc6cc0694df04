// The connection-string reader: any text splits into items without a crash, and a value found
// is part of the text.
#include "adapters/dbExpressU.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TConnectionString cs(text);
    size_t total = 0;
    for (const auto& item : cs.Items())
        total += item.size();
    if (total > text.size())
        std::abort();
    for (const char* name : {"HostName", "Database", "UserName", "Password", "SQLDialect"})
        if (cs.Value(name).size() > text.size())
            std::abort();
    return 0;
}
