// What only the test build of the provider compiles in (PYX_SOFTCRYPT_TEST_HOOKS):
// injected kit statuses, the random source's counters and the start-up steps.
// The shipped library gets the empty inline forms, so it carries no test branch.
#ifndef SOFTCRYPTTESTHOOKS_H
#define SOFTCRYPTTESTHOOKS_H

#ifdef PYX_SOFTCRYPT_TEST_HOOKS

// After `calls` more status-answering kit calls on this thread, the next one
// answers `status` without doing anything. 0 status clears it.
void kit_fail_after(unsigned int calls, int status);
// The injected status due now, or 0; every status-answering call asks first.
int kit_injected_status();

// Notes one process-wide object of the library as it is constructed.
void softcrypt_note_startup(const char* step);
// The steps noted so far, in construction order, joined by ", ".
const char* softcrypt_startup_steps();

#define SOFTCRYPT_TEST_ONLY(...) __VA_ARGS__

#else

inline int kit_injected_status() {
    return 0;
}
inline void softcrypt_note_startup(const char*) {}

#define SOFTCRYPT_TEST_ONLY(...)

#endif

#endif
