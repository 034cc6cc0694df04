// The exceptions of the program: every error is one of these, carrying its message.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

struct TStackList;

// Base of all our errors. The message is the text the user sees.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message);
    const std::string& Message() const { return FMessage; }
    // The stack where the exception was created (thrown), for the error report.
    const std::shared_ptr<const TStackList>& StackList() const { return FStackList; }

private:
    std::string FMessage;
    std::shared_ptr<const TStackList> FStackList;
};

// The silent abort: it ends the current command, and whoever catches it shows nothing.
class EAbort : public Exception {
public:
    EAbort();
    // An abort after an error was shown to the user: the text the box showed, which the window
    // also keeps in its messages.
    explicit EAbort(const std::string& reported);
    const std::string& Reported() const { return FReported; }

private:
    std::string FReported;
};

// A file that cannot be created, written or read; the message names the file and the reason.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

// The PHP engine cannot be loaded or started.
class EPHPEngineError : public Exception {
public:
    using Exception::Exception;
};

// A file that breaks the XML reading rules; the message names the file and, where known, the line.
class EXMLError : public Exception {
public:
    using Exception::Exception;
};

// A database error, with the database's own message (never a password).
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};
