/*
 * Gives each OpenSSL object used here a std::unique_ptr whose deleter calls that object's own free
 * function, so the object is freed when its handle leaves scope, including when an exception
 * unwinds it.
 */
#pragma once
// OpenSSL's objects, each freed by its own function when its handle goes.

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace vantrel::catalogue {

template <auto Release>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const {
    Release(object);
  }
};

using Pkcs7Ptr = std::unique_ptr<PKCS7, OpenSslFree<PKCS7_free>>;
using SignerInfoPtr = std::unique_ptr<PKCS7_SIGNER_INFO, OpenSslFree<PKCS7_SIGNER_INFO_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, OpenSslFree<TS_TST_INFO_free>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>>;
// OPENSSL_free is a macro, so it is wrapped in a real function that can be passed as a template
// argument.
inline void FreeOpenSslBytes(unsigned char* bytes) { OPENSSL_free(bytes); }
using OpenSslBytesPtr = std::unique_ptr<unsigned char, OpenSslFree<FreeOpenSslBytes>>;

}  // namespace vantrel::catalogue
