// Project loading: any file loads into the window's controls or is refused with an error.
#include "base/ExceptionsU.h"
#include "persistence/ProjectFileU.h"
#include "tests/support/FakeView.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string FileName() {
    static const std::string name = "/tmp/plintor-fuzz-" + std::to_string(::getpid()) + ".plintor";
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(FileName().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    TFakeView view;
    try {
        LoadProjectFromFile(view, FileName());
    } catch (const Exception&) {
    }
    return 0;
}
