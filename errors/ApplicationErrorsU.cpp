/*
 * Routes every exception from an event handler. EAbort is dropped silently; any other exception
 * goes to the installed handler, or to a plain error box of the dialogs facade when none is
 * installed.
 */
#include "errors/ApplicationErrorsU.h"

#include "dialogs/DialogsU.h"
#include "base/ExceptionsU.h"

namespace {

TExceptionHandler& Handler() {
    static TExceptionHandler handler;
    return handler;
}

} // namespace

void HandleApplicationException(std::exception_ptr error) {
    if (!error)
        return;
    try {
        // Rethrown here only to test its type; the original pointer is what gets passed on.
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return; // silent by contract
    } catch (...) {
    }
    if (Handler()) {
        Handler()(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        Dialogs().ShowError(e.what());
    } catch (...) {
        Dialogs().ShowError("Unknown error");
    }
}

TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler handler) {
    TExceptionHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}
