/*
 * Reads a certificate trust list's DER with DerReader. It skips the header fields, then walks each
 * subject and keeps only those whose attributes include the indirect-data statement. Each such
 * member's digest goes, in lower-case hex, into a set filed under its algorithm's name. A missing
 * required field, or a member whose digest algorithm DigestName does not know, throws DerError for
 * the whole list; subjects without indirect data are skipped.
 */
#include "catalogue/trust_list.h"

#include "catalogue/package_archive.h"

namespace vantrel::catalogue {
namespace {

// An Authenticode statement about one file: the file's kind and its digest.
constexpr std::string_view kIndirectData = "1.3.6.1.4.1.311.2.1.4";

struct MemberDigest {
  std::string digest;  // "sha1", "sha256"
  std::string hex;
};

// SpcIndirectDataContent ::= SEQUENCE { data SEQUENCE, messageDigest DigestInfo }
MemberDigest ReadIndirectData(Bytes value) {
  // `value` is the attribute value's whole element, tag included, so ReadSingle unwraps it first.
  // The leading file-kind SEQUENCE is passed over unread.
  DerReader content(ReadSingle(value, "a member's indirect data").content);
  content.Expect(der::kSequence, "the member's file kind");
  DerReader digest_info(content.Expect(der::kSequence, "the member's digest").content);
  DerReader algorithm(digest_info.Expect(der::kSequence, "the member's digest algorithm").content);
  MemberDigest member{DigestName(DottedOid(algorithm.Expect(der::kOid, "the digest OID").content)), {}};
  // An unknown algorithm makes the whole list unreadable, not just this member.
  if (member.digest.empty()) throw DerError("a member has a digest no catalogue uses");
  member.hex = LowerHex(digest_info.Expect(der::kOctetString, "the member's digest value").content);
  return member;
}

// TrustedSubject ::= SEQUENCE { subjectIdentifier OCTET STRING, subjectAttributes SET OF Attribute }
std::optional<MemberDigest> ReadSubject(Bytes subject) {
  // The subject identifier is skipped. The attribute SET is optional, and a subject without one
  // yields no digest.
  DerReader fields(subject);
  fields.Expect(der::kOctetString, "a member's identifier");
  const auto attributes = fields.NextIf(der::kSet);
  if (!attributes) return std::nullopt;
  for (DerReader list(attributes->content); !list.AtEnd();) {
    DerReader attribute(list.Expect(der::kSequence, "a member's attribute").content);
    const std::string type = DottedOid(attribute.Expect(der::kOid, "an attribute's type").content);
    DerReader values(attribute.Expect(der::kSet, "an attribute's values").content);
    // Returns from the first indirect-data attribute that has a value; an empty value set is
    // passed over.
    if (type == kIndirectData && !values.AtEnd()) return ReadIndirectData(values.Next().whole);
  }
  return std::nullopt;  // a member for something other than a file's digest
}

// Past the fields before the subjects: version, usage, identifier, number, times, algorithm.
void SkipHeader(DerReader& list) {
  // Version, identifier and sequence number are optional and skipped when present; the usage
  // SEQUENCE is required.
  list.NextIf(der::kInteger);
  list.Expect(der::kSequence, "the list's usage");
  list.NextIf(der::kOctetString);
  list.NextIf(der::kInteger);
  // The first time is required, in either encoding; the optional second time is then skipped in
  // either encoding.
  if (!list.NextIf(der::kUtcTime) && !list.NextIf(der::kGeneralizedTime)) throw DerError("the list's date is missing");
  if (!list.NextIf(der::kUtcTime)) list.NextIf(der::kGeneralizedTime);
  list.Expect(der::kSequence, "the list's subject algorithm");
}

}  // namespace

// Only these four algorithms have names; any other OID gives an empty string, which
// ReadIndirectData rejects.
std::string DigestName(std::string_view dotted_oid) {
  if (dotted_oid == "1.3.14.3.2.26") return "sha1";
  if (dotted_oid == "2.16.840.1.101.3.4.2.1") return "sha256";
  if (dotted_oid == "2.16.840.1.101.3.4.2.2") return "sha384";
  if (dotted_oid == "2.16.840.1.101.3.4.2.3") return "sha512";
  return {};
}

// The map is ordered, so names join alphabetically, for example "sha1+sha256". An empty list gives
// an empty string.
std::string TrustList::Digests() const {
  std::string names;
  for (const auto& [digest, hexes] : members) names += (names.empty() ? "" : "+") + digest;
  return names;
}

TrustList ReadTrustList(Bytes der) {
  const DerElement sequence = ReadSingle(der, "the trust list");
  // The outer element must be a SEQUENCE; ReadSingle unwraps exactly one element.
  if (sequence.tag != der::kSequence) throw DerError("the trust list is no SEQUENCE");
  DerReader list(sequence.content);
  SkipHeader(list);
  TrustList trust;
  const auto subjects = list.NextIf(der::kSequence);
  if (!subjects) return trust;  // a catalogue of no files
  for (DerReader each(subjects->content); !each.AtEnd();) {
    const auto member = ReadSubject(each.Expect(der::kSequence, "a member").content);
    if (!member) continue;
    // The set drops a hex digest that appears in more than one member.
    trust.members[member->digest].insert(member->hex);
  }
  return trust;
}

}  // namespace vantrel::catalogue
