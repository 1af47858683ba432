// The sanitizers read their settings from these hooks before their
// environment variables, so a test, minihost or simadapter of a sanitizer
// build started by hand runs as under CTest, and does not report the
// toolkit's known leaks. ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still
// override them.

// Default visibility: the project hides its symbols, and a shared sanitizer
// runtime (g++'s) has to find these in the program.
#define SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used)) const char *

SANITIZER_HOOK __asan_default_options()
{
#ifdef HMC5843_FUZZ_BUILD
    // The fast unwinder: the fuzz targets run an input per call, millions.
    return "detect_leaks=1";
#else
    // Qt is built without frame pointers: only the slow unwinder sees the
    // toolkit frames that the suppressions name.
    return "detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1";
#endif
}

// The known leaks below are no news at every exit.
SANITIZER_HOOK __lsan_default_options()
{
    return "print_suppressions=0";
}

// Only allocations made inside the toolkit and the font stack belong here,
// never our own code.
SANITIZER_HOOK __lsan_default_suppressions()
{
    // The offscreen platform plug-in never deletes its screen, cursor and
    // their QObject parts when the application object goes.
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n"
           // fontconfig keeps the patterns it builds for font fallback, for
           // new scripts met in the console's text, for the life of the
           // process.
           "leak:libfontconfig.so\n";
}

SANITIZER_HOOK __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
