// Writes the test CA's root and a catalogue file signed under it, for the
// tests that drive the service from outside (the browser test):
//
//   make_test_catalogue ROOT.pem OUT.cat PUBLISHER FILE...
//
// The catalogue lists each FILE, is signed by the test hardware publisher for
// PUBLISHER and timestamped 8 July 2021.

#include <fstream>
#include <iostream>

#include "service/test_signing.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: make_test_catalogue ROOT.pem OUT.cat PUBLISHER FILE...\n";
    return 2;
  }
  using namespace vantrel::test;
  const TestPki& pki = SharedPki();
  pki.WriteRootPem(argv[1]);
  CatalogueRequest request{&pki.Signer()};
  for (int i = 4; i < argc; ++i) request.files.emplace_back(argv[i]);
  request.program_name = argv[3];
  request.timestamp = Timestamp::kRfc3161;
  request.timestamp_at = UtcSeconds(2021, 7, 8) + 9 * 3600;
  std::ofstream(argv[2], std::ios::binary) << MakeCatalogue(pki, request);
  return 0;
}
