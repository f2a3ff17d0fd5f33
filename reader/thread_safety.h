// Annotations of what a lock guards, for Clang's thread-safety analysis
// (-Wthread-safety): a variable GUARDED_BY a lock is touched only while it
// is held, a function that REQUIRES it is called only then, and the
// compiler checks both. Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define ZWIL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZWIL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ZWIL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ZWIL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ZWIL_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) ZWIL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ZWIL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZWIL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) ZWIL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
