// A module of the program in miniature, for the tests of LoadProgramModule:
// it exports one function.
#ifdef _WIN32
#define FIXTURE_EXPORT __declspec(dllexport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" FIXTURE_EXPORT int rastersmith_fixture_answer() { return 42; }
