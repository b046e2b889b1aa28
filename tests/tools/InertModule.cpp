// A module that loads cleanly and registers nothing: what vornelink-host
// must refuse as a plug-in.

extern "C" __attribute__((visibility("default"))) int VornelinkHostTestInertModule() { return 0; }
