// make-synthetic-hive N FILE: a SYSTEM hive of N device keys with their class
// and driver keys, for benchmarks.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "hive_writer.h"
#include "synthetic_registry.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[1]) < 0) {
    std::fprintf(stderr, "usage: make-synthetic-hive DEVICES FILE\n");
    return 2;
  }
  try {
    vantrel::bench::WriteSystemHive(vantrel::bench::SyntheticRegistry(std::atoi(argv[1])), argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-synthetic-hive: %s\n", error.what());
    return 1;
  }
  return 0;
}
