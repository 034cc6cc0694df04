/*
 * Default help and sample texts, which any adapter class declaring none of its own inherits.
 */
#include "adapters/InfoReaderU.h"

std::string TDBInfoReader::GetConnectionStringHelp() {
    return "This adapter doesn't have any connection string help... sorry :-(";
}

std::string TDBInfoReader::GetConnectionStringSample() {
    return "This adapter doesn't have any sample for connection string... sorry :-(";
}
