// A small library for the loader tests.
extern "C" __attribute__((visibility("default"))) int ordinal_1() {
    return 41;
}
extern "C" __attribute__((visibility("default"))) int platform_testlib_answer() {
#ifdef PLANTED
    return 13;  // a copy planted where the loader must not look
#else
    return 42;
#endif
}
