/* Preloaded into the program, makes the machine look as if no database client or SOCI backend
   were installed: opening one by name fails the way a missing file does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

static int IsDatabaseLibrary(const char* name) {
    static const char* const prefixes[] = {"libsoci_", "libfbclient", "libmariadb", "libmysqlclient",
                                           "libpq.", "libsqlite3"};
    const char* base = name ? strrchr(name, '/') : NULL;
    base = base ? base + 1 : name;
    if (!base)
        return 0;
    for (size_t i = 0; i < sizeof prefixes / sizeof prefixes[0]; ++i)
        if (strncmp(base, prefixes[i], strlen(prefixes[i])) == 0)
            return 1;
    return 0;
}

__attribute__((visibility("default"))) void* dlopen(const char* name, int flags) {
    static void* (*real)(const char*, int) = NULL;
    if (!real)
        real = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    if (IsDatabaseLibrary(name)) {
        /* dlerror() then tells of the real dlopen's failure on a file that is not there. */
        char missing[512] = "/nonexistent/";
        strncat(missing, name, sizeof missing - strlen(missing) - 1);
        return real(missing, flags);
    }
    return real(name, flags);
}
