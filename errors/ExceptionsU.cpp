/*
 * Defines Exception, which keeps its message in two places, and EAbort, which has a fixed message.
 */
#include "errors/ExceptionsU.h"

Exception::Exception(const std::string& message) : std::runtime_error(message), FMessage(message) {}

EAbort::EAbort() : Exception("Operation aborted") {}
