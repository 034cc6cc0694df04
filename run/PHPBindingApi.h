/* The C interface between the engine component and its binding module over PHP's embed SAPI.
   The module is loaded with dlopen on the first run, so the program starts without PHP. */
#ifndef PLINTOR_PHP_BINDING_API_H
#define PLINTOR_PHP_BINDING_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised if the component and the module disagree on this interface. */
#define PLINTOR_PHP_BINDING_VERSION 4

/* Called on the running thread while a script runs. */
typedef struct PlintorPhpHost {
    void *context;
    void (*write)(void *context, const char *data, size_t length);
    void (*log_message)(void *context, const char *message, size_t length);
    void (*script_error)(void *context, const char *text, size_t text_length, int type,
                         const char *file_name, size_t file_name_length, unsigned line_no);
    /* The report of an error that ended the script (parse, fatal, uncaught exception), as PHP
       words it: "Fatal error: MESSAGE in FILE on line N". */
    void (*fatal_error)(void *context, const char *text, size_t length);
    /* plintor_file($path): what the script prints from now on goes to that file ("" for the
       main output). Returns 0 when accepted; else writes the reason into error, which the
       script gets as an Error thrown by the call. */
    int (*select_file)(void *context, const char *path, size_t length, char *error,
                       size_t error_size);
} PlintorPhpHost;

typedef struct PlintorPhpRequest {
    const char *code;
    size_t length;
    /* The name errors and __FILE__ show for the script. */
    const char *file_name;
    /* Non-zero: errors go to script_error instead of PHP's own reporting. */
    int handle_errors;
    /* Non-zero: the program-execution functions are disabled for this request. */
    int safe_mode;
    /* Non-zero: every error is also handed to script_error while PHP reports it as usual. */
    int notify_errors;
} PlintorPhpRequest;

typedef struct PlintorPhpOutcome {
    /* The script ended in a fatal, parse or compile error (or an uncaught exception). */
    int fatal_error;
    /* The engine could not run the request at all. */
    int engine_failed;
} PlintorPhpOutcome;

typedef int (*PlintorPhpBindingVersionFunc)(void);
/* Starts the engine; 0 on success, else writes a reason into error. */
typedef int (*PlintorPhpStartupFunc)(char *error, size_t error_size);
/* Runs one request; 0 when the request ran (whatever the script did). */
typedef int (*PlintorPhpExecuteFunc)(const PlintorPhpHost *host, const PlintorPhpRequest *request,
                                     PlintorPhpOutcome *outcome);
typedef void (*PlintorPhpShutdownFunc)(void);
/* Ends the running script at once, from any thread: a blocking call (sleep, a read) is
   interrupted, and the script ends in a fatal error with the reason as its message. Harmless
   when no script runs. */
typedef void (*PlintorPhpInterruptFunc)(const char *reason);

#ifdef __cplusplus
}
#endif

#endif
