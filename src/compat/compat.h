// compat.h: small portability shims over POSIX: bounded string duplication, descriptor flags,
// child waiting, monotonic condition variables. Shared by the libraries and the programs.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>    // strndup: the C library's bounded duplication
#include <sys/wait.h>  // waitpid: the C library's child waiting
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sets (state non-zero) or clears O_NONBLOCK on fd, storing the previous state (0 or 1) in
// oldstate when it is not null. 0, or -1 when the flags cannot be read or written. Never call
// it on the terminal: input and output share the open file description, and a non-blocking
// terminal makes every writer spin.
int set_fd_nonblocking(int fd, unsigned state, unsigned* oldstate);

// The same for FD_CLOEXEC (the descriptor is closed across exec).
int set_fd_cloexec(int fd, unsigned state, unsigned* oldstate);

// Initialises a condition variable whose timed waits take absolute deadlines on
// CLOCK_MONOTONIC. 0, or -1 when the attribute or the variable cannot be initialised.
int pthread_condmonotonic_init(pthread_cond_t* cond);

#ifdef __cplusplus
}
#endif
