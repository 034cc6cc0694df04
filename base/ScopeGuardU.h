// Runs a function when the scope ends, on every path out of it, errors included.
#pragma once

#include <utility>

template <typename F> class TScopeGuard {
public:
    explicit TScopeGuard(F onExit) : FOnExit(std::move(onExit)) {}
    ~TScopeGuard() {
        if (FActive)
            FOnExit();
    }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;
    // The function will not run.
    void Dismiss() { FActive = false; }

private:
    F FOnExit;
    bool FActive = true;
};

template <typename F> TScopeGuard<F> MakeScopeGuard(F onExit) {
    return TScopeGuard<F>(std::move(onExit));
}
