// Clang's thread-safety attributes, so that the compiler checks which lock guards what
// (-Wthread-safety). Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define VK_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VK_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) VK_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY VK_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) VK_THREAD_ATTRIBUTE(guarded_by(x))
// Guards the data a pointer refers to, not the pointer itself.
#define PT_GUARDED_BY(x) VK_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) VK_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) VK_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
// Without arguments, on a method, it refers to the object itself.
#define RELEASE(...) VK_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// The first argument is the return value that means the lock was obtained.
#define TRY_ACQUIRE(...) VK_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) VK_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) VK_THREAD_ATTRIBUTE(lock_returned(x))
// Switches off checking of the function's body only; callers are still checked against its other
// attributes.
#define NO_THREAD_SAFETY_ANALYSIS VK_THREAD_ATTRIBUTE(no_thread_safety_analysis)
