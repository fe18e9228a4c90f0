// Writes the batch tests' generated tree into the folder given, for the browser test script.
#include <cstdio>
#include <exception>

#include "batch_tree.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_batch_tree FOLDER\n", stderr);
    return 2;
  }
  try {
    const kz::test::BatchTree tree(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_batch_tree: %s\n", error.what());
    return 1;
  }
  return 0;
}
