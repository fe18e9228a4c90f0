// A small shared library for the run-time loading test.
extern "C" __attribute__((visibility("default"))) int kz_test_add(int a, int b) {
  return a + b;
}
