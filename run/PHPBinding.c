/* The binding module: a SAPI of our own over libphp, one request per run. Written in C because
   the engine unwinds fatal errors with longjmp, which must never cross C++ frames. */
#include "run/PHPBindingApi.h"

#include <main/php.h>
#include <main/SAPI.h>
#include <main/php_main.h>
#include <main/php_variables.h>
#include <main/php_ini.h>
#include <zend_ini.h>
#include <zend_exceptions.h>
#include <zend_signal.h>

#include <inttypes.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#define PLINTOR_EXPORT __attribute__((visibility("default")))

/* Safe mode no longer exists; what it meant for templates was no running of other programs.
   mail() runs sendmail and dl() loads native code, so both go with the others. */
static const char *const plintor_exec_functions[] = {
    "exec", "passthru", "shell_exec", "system", "proc_open", "popen", "pcntl_exec", "mail", "dl",
    NULL};

static zif_handler plintor_exec_handlers[sizeof(plintor_exec_functions) /
                                         sizeof(plintor_exec_functions[0])];

static const PlintorPhpHost *plintor_host = NULL;
static int plintor_handle_errors = 0;
static int plintor_notify_errors = 0;

/* The interruption of a running script: the reason, set by another thread, and the thread the
   script runs on, woken from a blocking call by a signal whose handler does nothing. */
static char plintor_interrupt_reason[256];
static volatile sig_atomic_t plintor_interrupted = 0;
static pthread_t plintor_script_thread;
static volatile sig_atomic_t plintor_script_running = 0;
static pthread_mutex_t plintor_interrupt_lock = PTHREAD_MUTEX_INITIALIZER;
static void (*plintor_previous_interrupt)(zend_execute_data *execute_data) = NULL;
#define PLINTOR_WAKE_SIGNAL (SIGRTMIN + 3)
static int plintor_fatal = 0;
static int plintor_started = 0;
static void (*plintor_previous_error_cb)(int type, zend_string *error_filename,
                                         const uint32_t error_lineno, zend_string *message);

/* The engine's defaults, with what an embedded template run needs on top: no HTML in error
   reports, short tags (the delimiters the component adds are "<? "), errors shown in the output,
   no time limit and no output buffering. */
static const char plintor_ini[] = "html_errors=0\n"
                                  "short_open_tag=1\n"
                                  "display_errors=1\n"
                                  "implicit_flush=1\n"
                                  "output_buffering=0\n"
                                  "max_execution_time=0\n"
                                  "max_input_time=-1\n"
                                  "register_argc_argv=0\n";

static size_t plintor_ub_write(const char *str, size_t len) {
    if (plintor_host && plintor_host->write)
        plintor_host->write(plintor_host->context, str, len);
    return len;
}

static void plintor_flush(void *server_context) { (void)server_context; }

static void plintor_send_header(sapi_header_struct *sapi_header, void *server_context) {
    (void)sapi_header;
    (void)server_context;
}

static char *plintor_read_cookies(void) { return NULL; }

static void plintor_register_variables(zval *track_vars_array) {
    php_import_environment_variables(track_vars_array);
}

static void plintor_log_message(const char *message, int syslog_type_int) {
    (void)syslog_type_int;
    if (plintor_host && plintor_host->log_message)
        plintor_host->log_message(plintor_host->context, message, strlen(message));
}

static int plintor_deactivate(void) { return SUCCESS; }

static int plintor_sapi_startup(sapi_module_struct *module) {
    return php_module_startup(module, NULL);
}

/* plintor_file(string $path): void, the one function the program adds to every run. */
ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(plintor_arginfo_file, 0, 1, IS_VOID, 0)
ZEND_ARG_TYPE_INFO(0, path, IS_STRING, 0)
ZEND_END_ARG_INFO()

static ZEND_FUNCTION(plintor_file) {
    zend_string *path;
    ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_STR(path)
    ZEND_PARSE_PARAMETERS_END();
    if (!plintor_host || !plintor_host->select_file) {
        zend_throw_error(NULL, "plintor_file() is not available in this run");
        RETURN_THROWS();
    }
    char error[1024] = {0};
    if (plintor_host->select_file(plintor_host->context, ZSTR_VAL(path), ZSTR_LEN(path), error,
                                  sizeof error) != 0) {
        zend_throw_error(NULL, "%s", error[0] ? error : "plintor_file() refused the path");
        RETURN_THROWS();
    }
}

static const zend_function_entry plintor_functions[] = {
    ZEND_FE(plintor_file, plintor_arginfo_file) ZEND_FE_END};

static sapi_module_struct plintor_sapi_module = {
    "embed",                     /* name: templates see php_sapi_name() == "embed" */
    "Plintor embedded PHP",      /* pretty name */
    plintor_sapi_startup,        /* startup */
    php_module_shutdown_wrapper, /* shutdown */
    NULL,                        /* activate */
    plintor_deactivate,          /* deactivate */
    plintor_ub_write,            /* unbuffered write */
    plintor_flush,               /* flush */
    NULL,                        /* get uid */
    NULL,                        /* getenv */
    php_error,                   /* error handler */
    NULL,                        /* header handler */
    NULL,                        /* send headers handler */
    plintor_send_header,         /* send header handler */
    NULL,                        /* read POST data */
    plintor_read_cookies,        /* read cookies */
    plintor_register_variables,  /* register server variables */
    plintor_log_message,         /* log message */
    NULL,                        /* get request time */
    NULL,                        /* child terminate */
    STANDARD_SAPI_MODULE_PROPERTIES};

/* The label PHP's own report gives the kind of error. */
static const char *plintor_error_label(int type) {
    switch (type) {
    case E_PARSE:
        return "Parse error";
    case E_RECOVERABLE_ERROR:
        return "Recoverable fatal error";
    default:
        return "Fatal error";
    }
}

static int plintor_is_fatal(int type) {
    return (type & (E_ERROR | E_CORE_ERROR | E_COMPILE_ERROR | E_USER_ERROR | E_PARSE |
                    E_RECOVERABLE_ERROR)) != 0;
}

static void plintor_error_cb(int type, zend_string *error_filename, const uint32_t error_lineno,
                             zend_string *message) {
    int kind = type & E_ALL;
    if (plintor_is_fatal(kind)) {
        plintor_fatal = 1;
        if (plintor_host && plintor_host->fatal_error) {
            const char *file = error_filename ? ZSTR_VAL(error_filename) : "Unknown";
            zend_string *text = zend_strpprintf(0, "%s: %s in %s on line %" PRIu32,
                                                plintor_error_label(kind), ZSTR_VAL(message),
                                                file, error_lineno);
            plintor_host->fatal_error(plintor_host->context, ZSTR_VAL(text), ZSTR_LEN(text));
            zend_string_release(text);
        }
    }
    if ((plintor_handle_errors || plintor_notify_errors) && plintor_host && plintor_host->script_error) {
        const char *file = error_filename ? ZSTR_VAL(error_filename) : "";
        size_t file_len = error_filename ? ZSTR_LEN(error_filename) : 0;
        plintor_host->script_error(plintor_host->context, ZSTR_VAL(message), ZSTR_LEN(message),
                                   kind, file, file_len, error_lineno);
    }
    /* PHP's own handler still runs: it keeps error_get_last() true and bails out of fatal
       errors; with HandleErrors on, display and logging are switched off for the request. */
    plintor_previous_error_cb(type, error_filename, error_lineno, message);
}

static ZEND_FUNCTION(plintor_disabled_function) {
    zend_throw_error(NULL, "%s() has been disabled for security reasons",
                     get_active_function_name());
    RETURN_THROWS();
}

static void plintor_apply_safe_mode(int on) {
    for (size_t i = 0; plintor_exec_functions[i]; ++i) {
        zend_function *func = zend_hash_str_find_ptr(CG(function_table), plintor_exec_functions[i],
                                                     strlen(plintor_exec_functions[i]));
        if (!func || func->type != ZEND_INTERNAL_FUNCTION)
            continue;
        if (!plintor_exec_handlers[i])
            plintor_exec_handlers[i] = func->internal_function.handler;
        func->internal_function.handler =
            on ? ZEND_FN(plintor_disabled_function) : plintor_exec_handlers[i];
    }
}

typedef struct plintor_source {
    const char *data;
    size_t length;
    size_t position;
} plintor_source;

static ssize_t plintor_source_read(void *handle, char *buf, size_t len) {
    plintor_source *src = (plintor_source *)handle;
    size_t left = src->length - src->position;
    if (len > left)
        len = left;
    memcpy(buf, src->data + src->position, len);
    src->position += len;
    return (ssize_t)len;
}

static size_t plintor_source_size(void *handle) { return ((plintor_source *)handle)->length; }

static void plintor_source_close(void *handle) { (void)handle; }

static void plintor_set_ini(const char *name, const char *value) {
    zend_string *key = zend_string_init(name, strlen(name), 0);
    zend_string *val = zend_string_init(value, strlen(value), 0);
    zend_alter_ini_entry(key, val, PHP_INI_USER, PHP_INI_STAGE_RUNTIME);
    zend_string_release(val);
    zend_string_release(key);
}

static void plintor_wake(int signal_number) { (void)signal_number; }

/* Runs in the script's thread when the engine sees the interrupt flag between two opcodes. */
static void plintor_interrupt_cb(zend_execute_data *execute_data) {
    if (plintor_interrupted) {
        plintor_interrupted = 0;
        zend_error_noreturn(E_ERROR, "%s", plintor_interrupt_reason);
    }
    if (plintor_previous_interrupt)
        plintor_previous_interrupt(execute_data);
}

PLINTOR_EXPORT void plintor_php_interrupt(const char *reason) {
    pthread_mutex_lock(&plintor_interrupt_lock);
    if (plintor_script_running && !plintor_interrupted) {
        snprintf(plintor_interrupt_reason, sizeof plintor_interrupt_reason, "%s",
                 reason ? reason : "The run was stopped");
        plintor_interrupted = 1;
        zend_atomic_bool_store_ex(&EG(vm_interrupt), true);
        pthread_kill(plintor_script_thread, PLINTOR_WAKE_SIGNAL);
    }
    pthread_mutex_unlock(&plintor_interrupt_lock);
}

PLINTOR_EXPORT int plintor_php_binding_version(void) { return PLINTOR_PHP_BINDING_VERSION; }

PLINTOR_EXPORT int plintor_php_startup(char *error, size_t error_size) {
    if (plintor_started)
        return 0;
#if defined(SIGPIPE) && defined(SIG_IGN)
    signal(SIGPIPE, SIG_IGN);
#endif
    zend_signal_startup();
    sapi_startup(&plintor_sapi_module);
    plintor_sapi_module.php_ini_ignore = 1;
    plintor_sapi_module.php_ini_ignore_cwd = 1;
    plintor_sapi_module.phpinfo_as_text = 1;
    plintor_sapi_module.ini_entries = (char *)plintor_ini;
    plintor_sapi_module.additional_functions = plintor_functions;
    if (plintor_sapi_module.startup(&plintor_sapi_module) == FAILURE) {
        sapi_shutdown();
        snprintf(error, error_size, "The PHP engine could not be started");
        return 1;
    }
    /* A template run never changes the working folder. */
    SG(options) |= SAPI_OPTION_NO_CHDIR;
    /* No SA_RESTART: the signal that wakes a script from sleep() or a read must end the call. */
    struct sigaction wake;
    memset(&wake, 0, sizeof wake);
    wake.sa_handler = plintor_wake;
    sigemptyset(&wake.sa_mask);
    sigaction(PLINTOR_WAKE_SIGNAL, &wake, NULL);
    plintor_previous_interrupt = zend_interrupt_function;
    zend_interrupt_function = plintor_interrupt_cb;
    plintor_previous_error_cb = zend_error_cb;
    zend_error_cb = plintor_error_cb;
    plintor_started = 1;
    return 0;
}

PLINTOR_EXPORT int plintor_php_execute(const PlintorPhpHost *host,
                                       const PlintorPhpRequest *request,
                                       PlintorPhpOutcome *outcome) {
    outcome->fatal_error = 0;
    outcome->engine_failed = 0;
    if (!plintor_started) {
        outcome->engine_failed = 1;
        return 1;
    }
    plintor_host = host;
    plintor_handle_errors = request->handle_errors;
    plintor_notify_errors = request->notify_errors;
    plintor_fatal = 0;
    plintor_apply_safe_mode(request->safe_mode);

    if (php_request_startup() == FAILURE) {
        php_request_shutdown(NULL);
        plintor_host = NULL;
        outcome->engine_failed = 1;
        return 1;
    }
    SG(headers_sent) = 1;
    SG(request_info).no_headers = 1;
    if (request->handle_errors) {
        plintor_set_ini("display_errors", "0");
        plintor_set_ini("log_errors", "0");
    }

    plintor_source source = {request->code, request->length, 0};
    zend_file_handle file_handle;
    memset(&file_handle, 0, sizeof file_handle);
    file_handle.type = ZEND_HANDLE_STREAM;
    file_handle.handle.stream.handle = &source;
    file_handle.handle.stream.isatty = 0;
    file_handle.handle.stream.reader = plintor_source_read;
    file_handle.handle.stream.fsizer = plintor_source_size;
    file_handle.handle.stream.closer = plintor_source_close;
    file_handle.filename = zend_string_init(request->file_name, strlen(request->file_name), 0);
    /* Set so the engine does not resolve the name against the working folder. */
    file_handle.opened_path = zend_string_copy(file_handle.filename);
    file_handle.primary_script = 1;

    pthread_mutex_lock(&plintor_interrupt_lock);
    plintor_script_thread = pthread_self();
    plintor_interrupted = 0;
    plintor_script_running = 1;
    pthread_mutex_unlock(&plintor_interrupt_lock);
    zend_first_try {
        php_execute_script(&file_handle);
    }
    zend_end_try();
    pthread_mutex_lock(&plintor_interrupt_lock);
    plintor_script_running = 0;
    plintor_interrupted = 0;
    pthread_mutex_unlock(&plintor_interrupt_lock);
    zend_destroy_file_handle(&file_handle);
    php_request_shutdown(NULL);

    outcome->fatal_error = plintor_fatal;
    plintor_host = NULL;
    return 0;
}

PLINTOR_EXPORT void plintor_php_shutdown(void) {
    if (!plintor_started)
        return;
    plintor_apply_safe_mode(0);
    zend_error_cb = plintor_previous_error_cb;
    zend_interrupt_function = plintor_previous_interrupt;
    php_module_shutdown();
    sapi_shutdown();
    plintor_sapi_module.ini_entries = NULL;
    memset(plintor_exec_handlers, 0, sizeof plintor_exec_handlers);
    plintor_started = 0;
}
