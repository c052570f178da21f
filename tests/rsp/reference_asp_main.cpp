// The microcode once more, built on the plain C++ vector unit and under names of its own, so that
// the benchmark can run it next to the SSE build as the reference for every result word. Every
// name of the microcode and its headers lies in namespace kiln or is aspMain; both are renamed.
// DMEM is the one global both share (C linkage), and the two never run at the same time.
#define SV_RSP_PORTABLE 1
#define kiln sv_reference_kiln
#define aspMain reference_aspMain
#include "../../rsp/src/aspMain.cpp"
