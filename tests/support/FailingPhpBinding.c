/* A stand-in for the engine binding whose engine starts but cannot start any request: the path
   an empty output must never hide. */
#include "run/PHPBindingApi.h"

#define FAKE_EXPORT __attribute__((visibility("default")))

FAKE_EXPORT int plintor_php_binding_version(void) { return PLINTOR_PHP_BINDING_VERSION; }

FAKE_EXPORT int plintor_php_startup(char *error, size_t error_size) {
    (void)error;
    (void)error_size;
    return 0;
}

FAKE_EXPORT int plintor_php_execute(const PlintorPhpHost *host, const PlintorPhpRequest *request,
                                    PlintorPhpOutcome *outcome) {
    (void)host;
    (void)request;
    outcome->fatal_error = 0;
    outcome->engine_failed = 1;
    return 1;
}

FAKE_EXPORT void plintor_php_shutdown(void) {}

FAKE_EXPORT void plintor_php_interrupt(const char *reason) { (void)reason; }
