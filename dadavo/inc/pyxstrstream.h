// The classic string streams behind the trace's ostrstream interface, for
// the sources that use them. g++ 12 does not let the pragma silence the
// header's deprecation #warning, which it issues only while __DEPRECATED is
// defined, so that macro is set aside around the include as well.
#ifndef PYXSTRSTREAM_H
#define PYXSTRSTREAM_H

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcpp"
#pragma push_macro("__DEPRECATED")
#undef __DEPRECATED
#include <strstream>
#pragma pop_macro("__DEPRECATED")
#pragma GCC diagnostic pop

#endif
