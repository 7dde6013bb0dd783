// A library that loads but has no sei_create_se_interface.
extern "C" __attribute__((visibility("default"))) int sei_create_interface(void) {
    return 0;
}
