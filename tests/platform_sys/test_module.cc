// A small shared library for the run-time loading test. The C name is exported on both
// systems: visible by default on ELF, and on PE because a library without export markings
// exports all of its functions.
extern "C" int kz_test_add(int a, int b) {
  return a + b;
}
