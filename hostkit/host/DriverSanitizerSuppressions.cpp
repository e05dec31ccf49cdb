// What the sanitizers must not report of the libraries the programs and tests load; they read
// these functions in sanitizer builds, elsewhere nothing calls them.

// Mesa's drivers keep allocations for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEGL_mesa\n"
           "leak:swrast_dri\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libglapi\n"
           "leak:dri_\n";
}

// The software GL driver runs its own rasteriser threads and is not built for the race
// detector, so the detector cannot see the driver's own locking; races inside it are not ours.
// The same holds for the audio library's mixer thread, which hands data over through atomics
// the detector does not see.
extern "C" const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\n"
           "race:libopenal.so\n";
}
