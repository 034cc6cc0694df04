// The application's error handling: every exception that escapes an event handler ends here.
#pragma once

#include <exception>
#include <functional>

// Shows the exception (EAbort and its descendants silently ignored). Until a handler is
// installed, the message goes to a plain error box of the dialogs facade.
void HandleApplicationException(std::exception_ptr error);

// Installs the handler that shows reports; returns the previous one.
using TExceptionHandler = std::function<void(std::exception_ptr)>;
TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler handler);

// Runs an event handler, sending what it throws to the application's error handling.
template <typename F> void RunHandler(F&& handler) {
    try {
        handler();
    } catch (...) {
        HandleApplicationException(std::current_exception());
    }
}
