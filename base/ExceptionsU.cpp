/*
 * Builds the exceptions: each keeps its message and a stack captured at construction, and both
 * EAbort constructors share one fixed message.
 */
#include "base/ExceptionsU.h"

#include "base/StackTraceU.h"

Exception::Exception(const std::string& message)
    : std::runtime_error(message), FMessage(message), FStackList(CaptureStack(1)) {}

EAbort::EAbort() : Exception("Operation aborted") {}

EAbort::EAbort(const std::string& reported) : Exception("Operation aborted"), FReported(reported) {}
