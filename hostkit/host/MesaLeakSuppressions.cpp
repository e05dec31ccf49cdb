// Mesa's drivers keep allocations for the life of the process; they are not ours to free.
// LeakSanitizer reads this in sanitizer builds; elsewhere nothing calls it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEGL_mesa\n"
           "leak:swrast_dri\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libglapi\n"
           "leak:dri_\n";
}
