// Test-only: re-read the PYX_PLATFORM_* settings after setenv().
#ifndef PYX_PLATFORM_TEST_SETTINGS_H
#define PYX_PLATFORM_TEST_SETTINGS_H

void pyx_platform_reload_settings();

#endif
