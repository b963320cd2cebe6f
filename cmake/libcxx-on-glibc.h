/* Read before every C++ file of the libc++ build (clang's -include). Without _GNU_SOURCE,
   glibc's headers hide the few GNU functions that libc++'s own headers call on Linux, where
   macOS and the BSDs have them in their C libraries (strtod_l and its kin in xlocale,
   vasprintf in stdio). They are declared here exactly as glibc declares them, and nothing
   else is: a GNU call of the program's own still fails to compile. */
#ifndef QUORBEL_LIBCXX_ON_GLIBC_H
#define QUORBEL_LIBCXX_ON_GLIBC_H

#if defined(__GLIBC__) || defined(__linux__)
#include <locale.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <time.h>

#if !defined(__USE_GNU)
extern "C" {
__extension__ extern long long int strtoll_l(const char* __restrict, char** __restrict, int,
                                             locale_t) __THROW;
__extension__ extern unsigned long long int strtoull_l(const char* __restrict, char** __restrict,
                                                       int, locale_t) __THROW;
extern double strtod_l(const char* __restrict, char** __restrict, locale_t) __THROW;
extern float strtof_l(const char* __restrict, char** __restrict, locale_t) __THROW;
extern long double strtold_l(const char* __restrict, char** __restrict, locale_t) __THROW;
extern int vasprintf(char** __restrict, const char* __restrict, va_list) __THROWNL;
extern int pthread_cond_clockwait(pthread_cond_t* __restrict, pthread_mutex_t* __restrict,
                                  clockid_t, const struct timespec* __restrict);
}
#endif
#endif

#endif
