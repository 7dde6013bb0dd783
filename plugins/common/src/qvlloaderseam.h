// What the core's tests see of the loader's process-wide state.
#ifndef QVLLOADERSEAM_H
#define QVLLOADERSEAM_H

namespace qvl {

// Transport libraries loaded so far (each load call counts).
int transport_loads();
// Forgets every cached export, so that each test starts empty.
void reset_transport_cache();

}  // namespace qvl

#endif
