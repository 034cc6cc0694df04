// Stack lists recorded where our exceptions are thrown, and their symbolised frame lines.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct TStackList {
    std::chrono::system_clock::time_point TimeStamp;
    std::vector<void*> Frames;
};

// The current stack, without the `skip` innermost frames (this function's own not counted).
std::shared_ptr<const TStackList> CaptureStack(int skip = 0);

// A C++ type or function name as written in the source ("EFileError", "TfrmMain::Show()").
std::string Demangle(const char* name);

// One frame: "[ADDRESS] module  function (file:line)" where debug information exists, else
// "[ADDRESS] module + offset". Hexadecimal digits are upper case.
std::string FormatStackFrame(void* address);
