/*
 * Builds signed catalogue files for tests by writing DER by hand, with OpenSSL used only for keys,
 * certificates, digests, RSA signatures and RFC 3161 tokens. Small encoders (Tlv, Seq, SetOf,
 * SmallInt, Oid, UtcTime) are combined into a trust list whose members each carry a file's
 * Authenticode digest. SignAttributes signs the attribute set that holds the list's digest, and
 * SignerInfoDer wraps that signature into a PKCS #7 signed-data structure. TestPki issues the
 * certificates once per process through SharedPki. IndirectDataDigest reads a digest back out of a
 * signature.
 */
#include "service/test_signing.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "catalogue/authenticode_digest.h"
#include "catalogue/der_reader.h"
#include "catalogue/package_archive.h"

namespace vantrel::test {
namespace {

using catalogue::Bytes;

// --- DER, written as the signing tools write it ---

std::string Tlv(std::uint8_t tag, std::string_view content) {
  // Short form for lengths up to 127: one length byte. Longer contents get 0x80 ORed with the
  // count of big-endian length bytes, so 300 bytes (0x012C) is written as 82 01 2C.
  std::string out(1, static_cast<char>(tag));
  if (content.size() < 0x80) {
    out += static_cast<char>(content.size());
  } else {
    std::string length;
    // Shifts off the low byte each turn and inserts it at the front, so the bytes come out
    // big-endian with no leading zero.
    for (std::size_t n = content.size(); n != 0; n >>= 8) length.insert(length.begin(), static_cast<char>(n & 0xFF));
    out += static_cast<char>(0x80 | length.size());
    out += length;
  }
  return out.append(content);
}

std::string Seq(std::initializer_list<std::string> parts) {
  std::string content;
  for (const std::string& part : parts) content += part;
  return Tlv(0x30, content);
}

// SET OF: DER orders the elements by their encodings.
std::string SetContent(std::vector<std::string> parts) {
  // Byte-wise comparison of the encoded elements gives DER's canonical order, so an attribute set
  // comes out the same whatever order the caller gives.
  std::ranges::sort(parts);
  std::string content;
  for (const std::string& part : parts) content += part;
  return content;
}
std::string SetOf(std::vector<std::string> parts) { return Tlv(0x31, SetContent(std::move(parts))); }

// Writes the OBJECT IDENTIFIER with its tag and length, using OpenSSL's first DER pass to size the
// buffer and the second to fill it.
std::string Oid(const char* dotted) {
  ASN1_OBJECT* object = OBJ_txt2obj(dotted, 1);
  const int length = i2d_ASN1_OBJECT(object, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  auto* cursor = reinterpret_cast<unsigned char*>(out.data());
  i2d_ASN1_OBJECT(object, &cursor);
  ASN1_OBJECT_free(object);
  return out;
}

std::string Null() { return Tlv(0x05, ""); }

std::string SmallInt(std::uint32_t value) {
  std::string bytes;
  for (std::uint32_t v = value; v != 0; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
  // A zero value or a leading byte with its top bit set gets a 00 prefix so the INTEGER reads as
  // non-negative: 0 becomes 02 01 00, and 128 becomes 02 02 00 80.
  if (bytes.empty() || (static_cast<unsigned char>(bytes.front()) & 0x80)) bytes.insert(bytes.begin(), '\0');
  return Tlv(0x02, bytes);
}

// Same two-pass pattern as Oid for any OpenSSL i2d function: a null output pointer returns the
// length, and the second call writes into the sized string.
template <typename T, int (*Encode)(const T*, unsigned char**)>
std::string Encoded(const T* object) {
  const int length = Encode(object, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  auto* cursor = reinterpret_cast<unsigned char*>(out.data());
  Encode(object, &cursor);
  return out;
}

std::string UtcTime(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[16];
  // The format gives 13 characters plus NUL, within the 16-byte buffer; 8 July 2021 at midnight
  // gives "210708000000Z", tagged as UTCTime.
  std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &parts);
  return Tlv(0x17, text);
}

// Widens each ASCII byte to two bytes, with zero high or low depending on byte order: "Fi" is 00
// 46 00 69 big-endian and 46 00 69 00 little-endian.
std::string Utf16(std::string_view ascii, bool big_endian) {
  std::string out;
  for (const char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

// Wraps one value as a single-valued attribute: SEQUENCE { type, SET { value } }.
std::string Attribute(const char* oid, std::string value) { return Seq({Oid(oid), SetOf({std::move(value)})}); }

// Any name other than "sha1" selects the SHA-256 algorithm identifier.
std::string DigestOid(std::string_view digest) {
  return digest == "sha1" ? Oid("1.3.14.3.2.26") : Oid("2.16.840.1.101.3.4.2.1");
}

// Looks up the digest by name, so callers pass "sha1" or "sha256", and returns raw digest bytes
// rather than hex.
std::string Digest(std::string_view digest, std::string_view bytes) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), value, &size, EVP_get_digestbyname(std::string(digest).c_str()), nullptr);
  return {reinterpret_cast<const char*>(value), size};
}

// Reads two hex digits per byte, so "0aff" becomes 0A FF.
std::string HexToBytes(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// --- Certificates ---

PrivateKey NewKey() {
  // The 2048-bit keys are why TestPki is built only once per process.
  PrivateKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048}));
  if (!key) throw std::runtime_error("no RSA key");
  return key;
}

// The fields one certificate needs: the subject's key, the issuer identity, the validity in
// seconds since 1970, the serial number and extensions given as OpenSSL config strings.
struct Issue {
  std::string_view common_name;
  const char* organisation;
  const EVP_PKEY* key;
  const Identity* issuer;  // null: self-signed
  std::int64_t not_before, not_after;
  long serial;
  std::vector<std::pair<int, const char*>> extensions;
};

// Signs with issuer_key, which the caller must pair with issue.issuer (or with issue.key when
// self-signed). The returned Identity points at issue.key without owning it, so the key must
// outlive the Identity.
Identity Make(const Issue& issue, const EVP_PKEY* issuer_key) {
  Certificate certificate(X509_new());
  X509* cert = certificate.get();
  // Version 2 is X.509 v3, which is what allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), issue.serial);
  ASN1_TIME_set(X509_getm_notBefore(cert), static_cast<std::time_t>(issue.not_before));
  ASN1_TIME_set(X509_getm_notAfter(cert), static_cast<std::time_t>(issue.not_after));
  X509_set_pubkey(cert, const_cast<EVP_PKEY*>(issue.key));
  X509_NAME* name = X509_get_subject_name(cert);
  const auto add = [&](const char* field, const char* value) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
  };
  if (issue.organisation != nullptr) add("O", issue.organisation);
  // Passes the common name's length explicitly, so a name with an embedded NUL keeps all its
  // bytes.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(issue.common_name.data()),
                             static_cast<int>(issue.common_name.size()), -1, 0);
  // With no issuer the certificate names itself, making it self-signed.
  X509* issuer = issue.issuer ? issue.issuer->certificate.get() : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(issuer));
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context knows both issuer and subject, so the "hash" and "keyid" key-identifier extensions
  // can be computed.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : issue.extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  // Signing comes after every field and extension is set, so the signature covers them.
  X509_sign(cert, const_cast<EVP_PKEY*>(issuer_key), EVP_sha256());
  return {std::move(certificate), issue.key};
}

// CA certificates may sign certificates and revocation lists; signer and timestamp profiles below
// are end-entity certificates limited to code signing or timestamping and carry their issuer's key
// identifier.
const std::vector<std::pair<int, const char*>> kCaExtensions = {
    {NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign,cRLSign"},
    {NID_subject_key_identifier, "hash"}};
const std::vector<std::pair<int, const char*>> kSignerExtensions = {
    {NID_basic_constraints, "CA:FALSE"}, {NID_key_usage, "critical,digitalSignature"},
    {NID_ext_key_usage, "codeSigning"}, {NID_authority_key_identifier, "keyid"}};
const std::vector<std::pair<int, const char*>> kTsaExtensions = {
    {NID_basic_constraints, "CA:FALSE"}, {NID_key_usage, "critical,digitalSignature"},
    {NID_ext_key_usage, "critical,timeStamping"}, {NID_authority_key_identifier, "keyid"}};

// --- Signatures ---

std::string Sign(const Identity& who, std::string_view bytes) {
  // Hashes with SHA-256 and signs with the identity's key in one pass; the first call only reports
  // the signature's maximum size.
  const catalogue::DigestContextPtr context(EVP_MD_CTX_new());
  EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, const_cast<EVP_PKEY*>(who.key));
  std::size_t size = 0;
  EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string signature(size, '\0');
  EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                 reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  signature.resize(size);
  return signature;
}

// A SignerInfo whose key signs `attributes` (each an Attribute, the message digest among them).
struct SignerInfo {
  std::string signature;
  // Holds the SET's content without its tag, because the SignerInfo stores it under an implicit
  // [0] tag.
  std::string signed_attributes;  // the SET's content
};

SignerInfo SignAttributes(const Identity& who, std::vector<std::string> attributes) {
  SignerInfo info{{}, SetContent(std::move(attributes))};
  // The signature is taken over the attributes re-tagged as a SET (0x31), not as the [0] form
  // stored in the SignerInfo.
  info.signature = Sign(who, Tlv(0x31, info.signed_attributes));
  return info;
}

std::string SignerInfoDer(const Identity& who, const SignerInfo& info, const std::string& unsigned_attributes) {
  const X509* cert = who.certificate.get();
  // SignerInfo version 1 identifies the signer by issuer name and serial number, then gives the
  // digest algorithm, the [0] signed attributes, the signature algorithm and the signature as an
  // OCTET STRING.
  std::string der = SmallInt(1) +
                    Seq({Encoded<X509_NAME, i2d_X509_NAME>(X509_get_issuer_name(cert)),
                         Encoded<ASN1_INTEGER, i2d_ASN1_INTEGER>(X509_get0_serialNumber(cert))}) +
                    Seq({DigestOid("sha256"), Null()}) + Tlv(0xA0, info.signed_attributes) +
                    Seq({Oid("1.2.840.113549.1.1.1"), Null()}) + Tlv(0x04, info.signature);
  // The [1] unsigned attributes are written only when some are given.
  if (!unsigned_attributes.empty()) der += Tlv(0xA1, unsigned_attributes);
  return Tlv(0x30, der);
}

std::string MessageDigestAttribute(std::string_view digest) {
  return Attribute("1.2.840.113549.1.9.4", Tlv(0x04, digest));
}

// Timestamp time callback: reports the int64 behind `at` as the token's time, with no
// microseconds, so tokens are reproducible.
int FixedTime(TS_RESP_CTX*, void* at, long* seconds, long* micros) {
  *seconds = static_cast<long>(*static_cast<const std::int64_t*>(at));
  *micros = 0;
  return 1;
}

// An RFC 3161 token from the test authority over `signature`, at `at`.
std::string TimestampToken(const TestPki& pki, std::string_view signature, std::int64_t at) {
  // The request's imprint is the SHA-256 of the signature bytes, which is what the token vouches
  // for.
  TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
  X509_ALGOR* algorithm = X509_ALGOR_new();
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
  TS_MSG_IMPRINT_set_algo(imprint, algorithm);
  std::string hashed = Digest("sha256", signature);
  TS_MSG_IMPRINT_set_msg(imprint, reinterpret_cast<unsigned char*>(hashed.data()), static_cast<int>(hashed.size()));
  TS_REQ* request = TS_REQ_new();
  TS_REQ_set_version(request, 1);
  TS_REQ_set_msg_imprint(request, imprint);
  TS_REQ_set_cert_req(request, 1);
  BIO* request_bio = BIO_new(BIO_s_mem());
  // The request is serialized into a memory BIO because the response context reads requests from a
  // BIO.
  i2d_TS_REQ_bio(request_bio, request);

  TS_RESP_CTX* context = TS_RESP_CTX_new();
  TS_RESP_CTX_set_signer_cert(context, pki.TimestampAuthority().certificate.get());
  TS_RESP_CTX_set_signer_key(context, const_cast<EVP_PKEY*>(pki.TimestampAuthority().key));
  ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.4146.2.3", 1);
  TS_RESP_CTX_set_def_policy(context, policy);
  TS_RESP_CTX_add_md(context, EVP_sha256());
  std::int64_t when = at;
  // `when` is a local, which lives until TS_RESP_create_response has returned.
  TS_RESP_CTX_set_time_cb(context, FixedTime, &when);
  TS_RESP* response = TS_RESP_create_response(context, request_bio);
  std::string token;
  // Keeps the token only if the response status is 0 (granted); any other outcome leaves it empty
  // and throws below.
  if (response != nullptr && ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(response))) == 0) {
    token = Encoded<PKCS7, i2d_PKCS7>(TS_RESP_get_token(response));
  }
  TS_RESP_free(response);
  TS_RESP_CTX_free(context);
  ASN1_OBJECT_free(policy);
  BIO_free(request_bio);
  TS_REQ_free(request);
  X509_ALGOR_free(algorithm);
  TS_MSG_IMPRINT_free(imprint);
  if (token.empty()) throw std::runtime_error("the test timestamp authority gave no token");
  return token;
}

// A PKCS #9 countersignature by the timestamp authority over `signature`, at `at`.
std::string CounterSignature(const TestPki& pki, std::string_view signature, std::int64_t at) {
  const Identity& authority = pki.TimestampAuthority();
  // The countersignature's signed attributes are a signing time of `at` and the SHA-256 of the
  // signature it countersigns.
  const SignerInfo info =
      SignAttributes(authority, {Attribute("1.2.840.113549.1.9.5", UtcTime(at)),
                                 MessageDigestAttribute(Digest("sha256", signature))});
  return SignerInfoDer(authority, info, "");
}

// A member of the list: the file's digest, its name, its kind.
std::string Member(const std::filesystem::path& file, std::string_view digest) {
  // The digest is upper-cased and used as the member's UTF-16LE tag, while the raw digest bytes go
  // into the indirect data.
  const std::string hex = catalogue::AuthenticodeDigest(file, digest);
  std::string upper = hex;
  std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  std::ifstream in(file, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  // A file starting with "MZ" counts as a PE image and gets the first kind OID; any other file
  // gets the second.
  const bool pe = magic[0] == 'M' && magic[1] == 'Z';
  const std::string name = Attribute(
      "1.3.6.1.4.1.311.12.2.1",
      Seq({Tlv(0x1E, Utf16("File", true)), SmallInt(0x10010001), Tlv(0x04, Utf16(file.filename().string() + '\0', false))}));
  const std::string indirect = Attribute(
      "1.3.6.1.4.1.311.2.1.4",
      Seq({Seq({Oid(pe ? "1.3.6.1.4.1.311.2.1.15" : "1.3.6.1.4.1.311.2.1.25"), Seq({Tlv(0x03, std::string(1, '\0'))})}),
           Seq({Seq({DigestOid(digest), Null()}), Tlv(0x04, HexToBytes(hex))})}));
  // Each member is SEQUENCE { tag, SET { name attribute, indirect-data attribute } }; SetOf sorts
  // the two by their encodings.
  return Seq({Tlv(0x04, Utf16(upper + '\0', false)), SetOf({name, indirect})});
}

// The trust list's content (without its SEQUENCE's tag and length).
std::string TrustListContent(const CatalogueRequest& request) {
  std::string members;
  for (const auto& file : request.files) members += Member(file, request.digest);
  // The identifier, time and OIDs are fixed, so the list's bytes depend only on the files, their
  // digests and the chosen digest.
  return Seq({Oid("1.3.6.1.4.1.311.12.1.1")}) + Tlv(0x04, std::string(16, '\x42')) + UtcTime(UtcSeconds(2021, 7, 8)) +
         Seq({Oid(request.digest == "sha1" ? "1.3.6.1.4.1.311.12.1.2" : "1.3.6.1.4.1.311.12.1.3"), Null()}) +
         Tlv(0x30, members);
}

}  // namespace

std::int64_t UtcSeconds(int year, int month, int day) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  // timegm reads the fields as UTC; the time-of-day fields stay zero, so UtcSeconds(1970, 1, 2) is
  // 86400.
  return static_cast<std::int64_t>(timegm(&parts));
}

// Keys are members, so the Identity key pointers stay valid for the object's lifetime.
TestPki::TestPki()
    : root_key_(NewKey()), signer_key_(NewKey()), tsa_key_(NewKey()), stranger_key_(NewKey()) {
  const std::int64_t now = std::time(nullptr);
  const std::int64_t year = 365 * 24 * 3600;
  // The root is made first because every identity issued under it reads its subject name through
  // &root_.
  root_ = Make({"Vantrel Test Root", "Vantrel Tests", root_key_.get(), nullptr, UtcSeconds(2005, 1, 1),
                UtcSeconds(2045, 1, 1), 1, kCaExtensions},
               root_key_.get());
  signer_ = Make({"Vantrel Test Hardware Publisher", "Vantrel Tests", signer_key_.get(), &root_, UtcSeconds(2020, 1, 1),
                  now + 10 * year, 2, kSignerExtensions},
                 root_key_.get());
  expired_signer_ = Make({"Vantrel Test Hardware Publisher 2015", "Vantrel Tests", signer_key_.get(), &root_,
                          UtcSeconds(2015, 1, 1), UtcSeconds(2018, 1, 1), 3, kSignerExtensions},
                         root_key_.get());
  tsa_ = Make({"Vantrel Test Timestamps", "Vantrel Tests", tsa_key_.get(), &root_, UtcSeconds(2010, 1, 1),
               UtcSeconds(2040, 1, 1), 4, kTsaExtensions},
              root_key_.get());
  // A second self-signed root with its own key, outside the trust the tests write out.
  stranger_root_ = Make({"Somebody's Root", nullptr, stranger_key_.get(), nullptr, UtcSeconds(2005, 1, 1),
                         UtcSeconds(2045, 1, 1), 5, kCaExtensions},
                        stranger_key_.get());
  // The 14-byte view keeps the NUL and "Hidden" inside the common name.
  nul_named_ = Make({std::string_view("Vantrel\0Hidden", 14), "Vantrel Tests", signer_key_.get(), &root_,
                     UtcSeconds(2020, 1, 1), now + 10 * year, 7, kSignerExtensions},
                    root_key_.get());
  // Valid from a year ago, so only its untrusted chain can make it fail. It is made after
  // stranger_root_, whose certificate it names as issuer, and its own key is the same stranger
  // key.
  stranger_ = Make({"Somebody Else", nullptr, stranger_key_.get(), &stranger_root_, now - year, now + 10 * year, 6,
                    kSignerExtensions},
                   stranger_key_.get());
}

void TestPki::WriteRootPem(const std::filesystem::path& file) const {
  BIO* out = BIO_new_file(file.c_str(), "w");
  PEM_write_bio_X509(out, root_.certificate.get());
  BIO_free(out);
}

void TestPki::WritePem(const Identity& identity, const std::filesystem::path& certificate,
                       const std::filesystem::path& key) {
  BIO* out = BIO_new_file(certificate.c_str(), "w");
  PEM_write_bio_X509(out, identity.certificate.get());
  BIO_free(out);
  out = BIO_new_file(key.c_str(), "w");
  PEM_write_bio_PrivateKey(out, identity.key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(out);
}

const TestPki& SharedPki() {
  // A function-local static, so the keys are generated once, on first call, and shared by every
  // test in the process.
  static const TestPki pki;
  return pki;
}

// request.signer must be non-null.
std::string MakeCatalogue(const TestPki& pki, const CatalogueRequest& request) {
  const Identity& signer = *request.signer;
  const std::string list_content = TrustListContent(request);
  // The signed attributes are a content type, a program name as a UTF-16BE [0] choice, the message
  // digest of the trust list and, when signing_time is non-zero, a signing time.
  std::vector<std::string> attributes = {
      Attribute("1.2.840.113549.1.9.3", Oid("1.3.6.1.4.1.311.10.1")),
      Attribute("1.3.6.1.4.1.311.2.1.12", Seq({Tlv(0xA0, Tlv(0x80, Utf16(request.program_name, true)))})),
      MessageDigestAttribute(Digest("sha256", request.digest_with_tag ? Tlv(0x30, list_content) : list_content))};
  if (request.signing_time != 0) attributes.push_back(Attribute("1.2.840.113549.1.9.5", UtcTime(request.signing_time)));
  const SignerInfo info = SignAttributes(signer, std::move(attributes));

  // Appending bytes makes the timestamp cover data other than the real signature, while it still
  // verifies as a token in its own right.
  const std::string vouched = request.timestamp_over_other_bytes ? info.signature + "other" : info.signature;
  std::string unsigned_attributes;
  std::string certificates = Encoded<X509, i2d_X509>(signer.certificate.get());
  if (request.timestamp == Timestamp::kRfc3161) {
    unsigned_attributes = Attribute("1.3.6.1.4.1.311.3.3.1", TimestampToken(pki, vouched, request.timestamp_at));
  } else if (request.timestamp == Timestamp::kCounterSignature) {
    unsigned_attributes = Attribute("1.2.840.113549.1.9.6", CounterSignature(pki, vouched, request.timestamp_at));
    // Only the countersignature case adds the authority's certificate; the RFC 3161 token carries
    // its own.
    certificates += Encoded<X509, i2d_X509>(pki.TimestampAuthority().certificate.get());
  }
  // SignedData version 1 holds the digest algorithm set, the content as an OCTET-free explicit [0]
  // SEQUENCE of the list, the [0] certificates and one SignerInfo.
  const std::string signed_data =
      Seq({SmallInt(1), SetOf({Seq({DigestOid("sha256"), Null()})}),
           Seq({Oid("1.3.6.1.4.1.311.10.1"), Tlv(0xA0, Tlv(0x30, list_content))}), Tlv(0xA0, certificates),
           SetOf({SignerInfoDer(signer, info, unsigned_attributes)})});
  // The outer ContentInfo pairs the signed-data type with its [0] explicit content.
  return Seq({Oid("1.2.840.113549.1.7.2"), Tlv(0xA0, signed_data)});
}

std::string IndirectDataDigest(const std::string& pkcs7_der) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(pkcs7_der.data());
  // Throws if the bytes do not parse as PKCS #7 or are not signed data.
  const catalogue::Pkcs7Ptr signature(d2i_PKCS7(nullptr, &cursor, static_cast<long>(pkcs7_der.size())));
  if (!signature || !PKCS7_type_is_signed(signature.get())) throw std::runtime_error("no PKCS #7 signature");
  // The signed content is held as a raw SEQUENCE whose content is the indirect data.
  const ASN1_STRING* content = signature->d.sign->contents->d.other->value.sequence;
  catalogue::DerReader indirect(
      catalogue::ReadSingle(Bytes(ASN1_STRING_get0_data(content), static_cast<std::size_t>(ASN1_STRING_length(content))),
                            "the indirect data")
          .content);
  // The indirect data's first element gives the file's kind and is skipped; the second is a
  // DigestInfo, whose algorithm is skipped in turn to reach the digest.
  indirect.Next();  // the file's kind
  catalogue::DerReader digest_info(indirect.Next().content);
  digest_info.Next();  // the algorithm
  return catalogue::LowerHex(digest_info.Next().content);
}

}  // namespace vantrel::test
