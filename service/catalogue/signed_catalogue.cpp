/*
 * Parses a catalogue's PKCS #7 bytes with OpenSSL, reads the trust list it carries, and verifies
 * its single signer: the signed message digest must match the list, and the signed attributes must
 * verify under the signer certificate's key. It then searches the unsigned attributes for an RFC
 * 3161 token or a countersignature that verifies over the signature value, and its time is used to
 * check the signer's chain. Without such a time the chain is checked at `now`, and the earliest
 * expiry in the chain is kept as the time to check again. Helpers throw Unsound on any mismatch,
 * and ReadSignedCatalogue turns any std::runtime_error into a kInvalid result carrying the
 * message. A chain that fails to reach a trusted root gives kUntrusted instead. The file also maps
 * statuses to and from their stored names.
 */
#include "catalogue/signed_catalogue.h"

#include "catalogue/openssl_handles.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

// The type that both the PKCS #7 content and the signed contentType attribute must carry; it is
// compared as dotted text produced by OidText.
constexpr std::string_view kTrustListType = "1.3.6.1.4.1.311.10.1";
constexpr std::string_view kOpusInfo = "1.3.6.1.4.1.311.2.1.12";       // the program the signer names
constexpr std::string_view kRfc3161Token = "1.3.6.1.4.1.311.3.3.1";    // a timestamp authority's token
constexpr std::string_view kCounterSignature = "1.2.840.113549.1.9.6";  // a PKCS #9 countersignature

// The signature is unsound: the catalogue is invalid for the reason given.
class Unsound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The string's content bytes, with the length taken from ASN1_STRING_length.
Bytes BytesOf(const ASN1_STRING* string) {
  return {ASN1_STRING_get0_data(string), static_cast<std::size_t>(ASN1_STRING_length(string))};
}

// The final argument 1 forces the numeric dotted form, so comparisons against the dotted constants
// never depend on OpenSSL's short names.
std::string OidText(const ASN1_OBJECT* object) {
  char text[128] = {};
  OBJ_obj2txt(text, sizeof text, object, 1);
  return text;
}

// The buffer is sized for the largest digest and then cut to the size actually written; SHA-256,
// for example, leaves 32 bytes. A failure throws Unsound, which callers inside a try treat as a
// failed check.
std::vector<std::uint8_t> Digest(const EVP_MD* md, Bytes bytes) {
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, md, nullptr) != 1) throw Unsound("a digest failed");
  digest.resize(size);
  return digest;
}

// A null algorithm and an OID that OpenSSL cannot map to a digest both end in Unsound.
const EVP_MD* DigestOf(const X509_ALGOR* algorithm) {
  const EVP_MD* md = algorithm == nullptr ? nullptr : EVP_get_digestbyobj(algorithm->algorithm);
  if (md == nullptr) throw Unsound("the signature uses a digest this service does not know");
  return md;
}

// The first value of the attribute `oid` among `attributes`, when present.
const ASN1_TYPE* Attribute(const STACK_OF(X509_ATTRIBUTE) * attributes, std::string_view oid) {
  // This is a linear scan comparing dotted text; the first matching attribute wins and any later
  // duplicates are ignored.
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (OidText(X509_ATTRIBUTE_get0_object(attribute)) == oid) return X509_ATTRIBUTE_get0_type(attribute, 0);
  }
  return nullptr;
}

// ASN1_TIME_to_tm fills UTC fields and timegm reads them as UTC, so the result does not shift with
// the server's time zone. A null time or one that cannot be parsed gives nullopt.
std::optional<std::int64_t> Seconds(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&parts));
}

// The signer info's signed attributes are what its key signed (DER, as a SET),
// and their message digest must be `content_digest`.
void CheckSignerInfo(PKCS7_SIGNER_INFO* signer_info, X509* certificate, const std::vector<std::uint8_t>& content_digest) {
  // First check: the messageDigest attribute must equal the digest the caller computed over the
  // content. Second check: the signature must verify over the attributes.
  const ASN1_OCTET_STRING* signed_digest = PKCS7_digest_from_attributes(signer_info->auth_attr);
  if (signed_digest == nullptr) throw Unsound("the signature has no message digest");
  const Bytes signed_bytes = BytesOf(signed_digest);
  if (!std::ranges::equal(signed_bytes, content_digest)) throw Unsound("the signed content does not match its signature");
  unsigned char* encoded = nullptr;
  // In the signer info the attributes carry an implicit [0] tag, but the signature covers them
  // encoded as a SET. The PKCS7_ATTR_VERIFY item re-encodes them in that form.
  const int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer_info->auth_attr), &encoded,
                                   ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  // Owning the encoded buffer frees it on every path, including when DigestOf throws inside the
  // expression below.
  const OpenSslBytesPtr attributes(encoded);
  const DigestContextPtr context(EVP_MD_CTX_new());
  // Short-circuiting means a failed encoding (length 0 or less) or a failed context allocation
  // fails the check without attempting verification.
  const bool sound = length > 0 && context &&
                     EVP_DigestVerifyInit(context.get(), nullptr, DigestOf(signer_info->digest_alg),
                                          nullptr, X509_get0_pubkey(certificate)) == 1 &&
                     EVP_DigestVerify(context.get(), signer_info->enc_digest->data,
                                      static_cast<std::size_t>(signer_info->enc_digest->length), encoded,
                                      static_cast<std::size_t>(length)) == 1;
  // Clears OpenSSL's error queue so a verification failure does not linger into later calls.
  ERR_clear_error();
  if (!sound) throw Unsound("the signature does not match the signer's key");
}

// Why `certificate`'s chain to a trusted root fails at `at`; nullopt when it
// holds, with the time its first certificate lapses in `lapses` when asked.
std::optional<std::string> ChainProblem(const TrustedRoots& roots, X509* certificate, STACK_OF(X509) * others,
                                        std::int64_t at, int purpose, std::optional<std::int64_t>* lapses = nullptr) {
  // The store supplies the trusted roots; `others`, the certificates carried in the PKCS #7, are
  // offered as untrusted intermediates.
  const StoreContextPtr context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), roots.Store(), certificate, others) != 1) {
    return "the chain could not be checked";
  }
  // Validity is judged at `at`, the vouched signing time or now, rather than at the system clock.
  X509_STORE_CTX_set_time(context.get(), 0, static_cast<time_t>(at));
  // A purpose of 0 leaves the purpose unset, so any extended key usage passes; the timestamp check
  // passes timestamp signing here.
  if (purpose != 0) X509_STORE_CTX_set_purpose(context.get(), purpose);
  const bool sound = X509_verify_cert(context.get()) == 1;
  ERR_clear_error();
  if (!sound) return X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
  // Keeps the smallest notAfter across the whole verified chain, root included. For example, a
  // leaf ending at 1,900,000,000 and an intermediate ending at 1,800,000,000 give 1,800,000,000.
  if (lapses != nullptr) {
    const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      const auto end = Seconds(X509_get0_notAfter(sk_X509_value(chain, i)));
      if (end && (!*lapses || *end < **lapses)) *lapses = end;
    }
  }
  return std::nullopt;
}

// Takes the first entry of that NID; a name without one, or a failed UTF-8 conversion, gives an
// empty string.
std::string NameEntry(const X509_NAME* name, int nid) {
  const int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return {};
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
  const OpenSslBytesPtr owned(utf8);
  // A name may hold NUL or worse: it is stored and shown, so it becomes valid text first.
  return length < 0 ? std::string()
                    : ValidUtf8(std::string_view(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length)));
}

// SpcSpOpusInfo ::= SEQUENCE { programName [0] EXPLICIT SpcString OPTIONAL, … },
// SpcString ::= CHOICE { unicode [0] IMPLICIT BMPString, ascii [1] IMPLICIT IA5String }
std::string ProgramName(const PKCS7_SIGNER_INFO* signer_info) {
  // The attribute's value is the whole SEQUENCE. ReadSingle unwraps it, programName is the
  // optional explicit [0] inside, and its single element is the SpcString.
  const ASN1_TYPE* opus = Attribute(signer_info->auth_attr, kOpusInfo);
  if (opus == nullptr || opus->type != V_ASN1_SEQUENCE) return {};
  try {
    DerReader fields(ReadSingle(BytesOf(opus->value.sequence), "the program name").content);
    const auto program = fields.NextIf(der::Context(0));
    if (!program) return {};
    const DerElement text = ReadSingle(program->content, "the program name");
    // The tag [0] (primitive) holds BMPString UTF-16 text and is converted to UTF-8; the tag [1]
    // below holds IA5 text, which is made valid UTF-8 directly.
    if (text.tag == der::Context(0, false)) return Utf16ToUtf8(text.content, true);
    if (text.tag == der::Context(1, false)) return ValidUtf8(std::string_view(reinterpret_cast<const char*>(text.content.data()), text.content.size()));
  } catch (const DerError&) {
  }
  // Malformed opus info yields an empty name rather than an invalid catalogue, and Check then
  // falls back to the organisation name.
  return {};
}

// An RFC 3161 token over the signature's bytes; nullopt when it does not verify.
std::optional<std::int64_t> TokenTime(Bytes token_der, const PKCS7_SIGNER_INFO* signer_info, const TrustedRoots& roots) {
  // The token must be a signed PKCS #7 carrying a TSTInfo. Its message imprint must equal the
  // digest, under the imprint's own algorithm, of the signer info's encrypted digest, which ties
  // the token to this exact signature value.
  const unsigned char* cursor = token_der.data();
  const Pkcs7Ptr token(d2i_PKCS7(nullptr, &cursor, static_cast<long>(token_der.size())));
  if (!token || !PKCS7_type_is_signed(token.get())) return std::nullopt;
  const TstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
  if (!info) return std::nullopt;
  const TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const auto at = Seconds(TS_TST_INFO_get_time(info.get()));
  if (!at || !std::ranges::equal(BytesOf(TS_MSG_IMPRINT_get_msg(const_cast<TS_MSG_IMPRINT*>(imprint))),
                                 Digest(DigestOf(TS_MSG_IMPRINT_get_algo(const_cast<TS_MSG_IMPRINT*>(imprint))),
                                        BytesOf(signer_info->enc_digest)))) {
    return std::nullopt;
  }
  // The token's own signature; its chain is checked at its time below.
  const bool sound = PKCS7_verify(token.get(), nullptr, nullptr, nullptr, nullptr, PKCS7_NOVERIFY) == 1;
  ERR_clear_error();
  if (!sound) return std::nullopt;
  // The returned stack is new, but its certificates belong to the token, so only the stack is
  // freed, with sk_X509_free.
  STACK_OF(X509)* signers = PKCS7_get0_signers(token.get(), nullptr, 0);
  ERR_clear_error();
  if (signers == nullptr) return std::nullopt;
  // Exactly one signer is accepted. Its chain must hold at the token's own time, for timestamp
  // signing, with the token's certificates as intermediates.
  const bool trusted = sk_X509_num(signers) == 1 &&
                       !ChainProblem(roots, sk_X509_value(signers, 0), token->d.sign->cert, *at,
                                     X509_PURPOSE_TIMESTAMP_SIGN);
  sk_X509_free(signers);
  return trusted ? at : std::nullopt;
}

// A PKCS #9 countersignature over the signature's bytes; nullopt when it does not verify.
std::optional<std::int64_t> CounterSignatureTime(Bytes counter_der, PKCS7* catalogue,
                                                 const PKCS7_SIGNER_INFO* signer_info, const TrustedRoots& roots) {
  // The countersigner's certificate is looked up by issuer and serial among the catalogue's
  // certificates, not among any carried by the countersignature.
  const unsigned char* cursor = counter_der.data();
  const SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, static_cast<long>(counter_der.size())));
  if (!counter) return std::nullopt;
  X509* countersigner = X509_find_by_issuer_and_serial(catalogue->d.sign->cert, counter->issuer_and_serial->issuer,
                                                       counter->issuer_and_serial->serial);
  const ASN1_TYPE* signing_time = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
  if (countersigner == nullptr || signing_time == nullptr) return std::nullopt;
  // Both UTCTime and GeneralizedTime are read through the same union member; any other type gives
  // no time.
  const auto at = Seconds(signing_time->type == V_ASN1_UTCTIME || signing_time->type == V_ASN1_GENERALIZEDTIME
                              ? signing_time->value.utctime
                              : nullptr);
  if (!at) return std::nullopt;
  try {
    // The countersignature's content is the signature value, digested with the countersigner's
    // algorithm. A mismatch only drops this time; it does not invalidate the catalogue.
    CheckSignerInfo(counter.get(), countersigner, Digest(DigestOf(counter->digest_alg), BytesOf(signer_info->enc_digest)));
  } catch (const Unsound&) {
    return std::nullopt;
  }
  // Checked at the countersignature's own signing time, with no purpose set.
  if (ChainProblem(roots, countersigner, catalogue->d.sign->cert, *at, 0)) return std::nullopt;
  return at;
}

// When a timestamp authority vouches that the signature was made; nullopt without a sound one.
std::optional<std::int64_t> VouchedTime(PKCS7* catalogue, const PKCS7_SIGNER_INFO* signer_info,
                                        const TrustedRoots& roots) {
  // Unsigned attributes are not covered by the signature, so each candidate is verified on its
  // own. The first that yields a time wins, and ones that fail are skipped.
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer_info->unauth_attr); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(signer_info->unauth_attr, i);
    const std::string oid = OidText(X509_ATTRIBUTE_get0_object(attribute));
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    // Both kinds of attribute hold a SEQUENCE; values of any other type are ignored.
    if (value == nullptr || value->type != V_ASN1_SEQUENCE) continue;
    std::optional<std::int64_t> at;
    if (oid == kRfc3161Token) at = TokenTime(BytesOf(value->value.sequence), signer_info, roots);
    if (oid == kCounterSignature) at = CounterSignatureTime(BytesOf(value->value.sequence), catalogue, signer_info, roots);
    if (at) return at;
  }
  return std::nullopt;
}

// Order: parse the PKCS #7, require trust-list content, read the list, require exactly one signer
// over a trust list, verify the signature, then fill in names and times and judge the chain. Every
// failure up to the chain check throws, which makes the result kInvalid.
CatalogueSignature Check(Bytes file, const TrustedRoots& roots, std::int64_t now) {
  const unsigned char* cursor = file.data();
  const Pkcs7Ptr catalogue(d2i_PKCS7(nullptr, &cursor, static_cast<long>(file.size())));
  // The parse must succeed and the PKCS #7 must be of the signed type.
  if (!catalogue || !PKCS7_type_is_signed(catalogue.get())) throw Unsound("it is not a signed PKCS #7 file");
  const PKCS7* content = catalogue->d.sign->contents;
  // The content is kept as an opaque type in d.other, which must be a SEQUENCE so its DER can be
  // handed to ReadTrustList.
  if (content == nullptr || OidText(content->type) != kTrustListType || content->d.other == nullptr ||
      content->d.other->type != V_ASN1_SEQUENCE) {
    throw Unsound("it holds no trust list");
  }
  const Bytes list_der = BytesOf(content->d.other->value.sequence);
  CatalogueSignature signature;
  // A list that cannot be read is reported with the DerError's message inside Unsound.
  try {
    signature.list = ReadTrustList(list_der);
  } catch (const DerError& error) {
    throw Unsound(std::string("its trust list is unreadable: ") + error.what());
  }
  STACK_OF(PKCS7_SIGNER_INFO)* signer_infos = PKCS7_get_signer_info(catalogue.get());
  // Zero signers and two or more signers are both rejected.
  if (sk_PKCS7_SIGNER_INFO_num(signer_infos) != 1) throw Unsound("it has no single signer");
  PKCS7_SIGNER_INFO* signer_info = sk_PKCS7_SIGNER_INFO_value(signer_infos, 0);
  // The signed contentType binds the signature to a trust list; without this check the same
  // signature could be claimed over other content.
  const ASN1_TYPE* signed_type = PKCS7_get_signed_attribute(signer_info, NID_pkcs9_contentType);
  if (signed_type == nullptr || signed_type->type != V_ASN1_OBJECT || OidText(signed_type->value.object) != kTrustListType) {
    throw Unsound("the signature is not over a trust list");
  }
  // The signer certificate is found by issuer and serial among the certificates the file carries.
  X509* signer = PKCS7_cert_from_signer_info(catalogue.get(), signer_info);
  if (signer == nullptr) throw Unsound("the signer's certificate is missing");
  // As Authenticode signs: the digest of the list's content, without its tag and length.
  CheckSignerInfo(signer_info, signer, Digest(DigestOf(signer_info->digest_alg), ReadSingle(list_der, "the trust list").content));

  // Common name and organisation come from the subject name, cleaned by NameEntry.
  signature.signer = NameEntry(X509_get_subject_name(signer), NID_commonName);
  signature.publisher = ProgramName(signer_info);
  if (signature.publisher.empty()) signature.publisher = NameEntry(X509_get_subject_name(signer), NID_organizationName);
  const auto vouched = VouchedTime(catalogue.get(), signer_info, roots);
  // The signer's own signingTime attribute is used only when no vouched time exists; it is covered
  // by the signature but vouched for by no one else.
  const ASN1_TYPE* claimed = PKCS7_get_signed_attribute(signer_info, NID_pkcs9_signingTime);
  signature.signed_at = vouched ? vouched
                                : Seconds(claimed != nullptr && (claimed->type == V_ASN1_UTCTIME ||
                                                                 claimed->type == V_ASN1_GENERALIZEDTIME)
                                              ? claimed->value.utctime
                                              : nullptr);
  // Without a timestamp the signature holds only while its chain does.
  std::optional<std::int64_t>* lapses = vouched ? nullptr : &signature.recheck_at;
  // Example: vouched at time T, the chain is checked at T and recheck_at stays empty. With no
  // vouched time, the chain is checked at `now` and recheck_at receives the chain's earliest
  // notAfter.
  if (const auto problem = ChainProblem(roots, signer, catalogue->d.sign->cert, vouched.value_or(now), 0, lapses)) {
    // A chain failure, unlike a signature mismatch, gives kUntrusted and keeps the names, times
    // and list.
    signature.status = SignatureStatus::kUntrusted;
    signature.problem = "the signer's certificate: " + *problem + (vouched ? "" : " (no timestamp)");
  } else {
    signature.status = SignatureStatus::kTrusted;
  }
  return signature;
}

}  // namespace

// The switch covers all four values; the fallback return is reached only by a value outside the
// enum.
std::string_view SignatureStatusName(SignatureStatus status) {
  switch (status) {
    case SignatureStatus::kTrusted: return "trusted";
    case SignatureStatus::kUntrusted: return "untrusted";
    case SignatureStatus::kInvalid: return "invalid";
    case SignatureStatus::kUnsigned: return "unsigned";
  }
  return "unsigned";
}

// Only three names are searched, because "unsigned" and any unknown text both fall through to
// kUnsigned. Each of the four names therefore reads back as the status that wrote it.
SignatureStatus SignatureStatusOf(std::string_view name) {
  for (const auto status : {SignatureStatus::kTrusted, SignatureStatus::kUntrusted, SignatureStatus::kInvalid}) {
    if (name == SignatureStatusName(status)) return status;
  }
  return SignatureStatus::kUnsigned;
}

// Catches any std::runtime_error, Unsound included. The result keeps default fields, so its list
// is empty and it has no signer or times.
CatalogueSignature ReadSignedCatalogue(Bytes file, const TrustedRoots& roots, std::int64_t now) {
  try {
    return Check(file, roots, now);
  } catch (const std::runtime_error& error) {  // Unsound, DerError
    // Clears errors OpenSSL queued before the throw, so they do not surface in a later call on
    // this thread.
    ERR_clear_error();
    CatalogueSignature invalid;
    invalid.status = SignatureStatus::kInvalid;
    invalid.problem = error.what();
    return invalid;
  }
}

}  // namespace vantrel::catalogue
