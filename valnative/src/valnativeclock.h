// The one place where the validator reads the current time. The test build
// (PYX_VALNATIVE_TEST_HOOKS) can fix it; the shipped library cannot.
#ifndef VALNATIVECLOCK_H
#define VALNATIVECLOCK_H

#include <ctime>

class PYXASNMarritTime;

// Sets t to now; a failure raises PYXASNException with the ASN.1 code.
void valnativeNow(PYXASNMarritTime& t);
// Now in seconds since 1970, for comparisons against many times.
std::time_t valnativeSeconds();

#ifdef PYX_VALNATIVE_TEST_HOOKS
// Until valnativeReleaseTime, "now" is the second t.
void valnativeFixTime(std::time_t t);
void valnativeReleaseTime();
#endif

#endif
