// The abstract base of all adapters, with the default help and sample texts.
#pragma once

#include "adapters/InterfacesU.h"

class TDBInfoReader : public IDBInfoReader {
public:
    static std::string GetConnectionStringHelp();
    static std::string GetConnectionStringSample();
};
