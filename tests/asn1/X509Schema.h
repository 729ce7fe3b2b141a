// X.509 certificates, PKCS #8 private keys and CRLs as application declarations (RFC 5280,
// RFC 5208), shared by the peer tests, the fuzz target and the benchmarks:
//
//   Certificate ::= SEQUENCE { tbsCertificate TBSCertificate,
//                              signatureAlgorithm AlgorithmIdentifier, signatureValue BIT STRING }
//   TBSCertificate ::= SEQUENCE {
//     version [0] EXPLICIT INTEGER DEFAULT 0, serialNumber INTEGER, signature AlgorithmIdentifier,
//     issuer Name, validity Validity, subject Name, subjectPublicKeyInfo SubjectPublicKeyInfo,
//     issuerUniqueID [1] IMPLICIT BIT STRING OPTIONAL, subjectUniqueID [2] IMPLICIT BIT STRING OPTIONAL,
//     extensions [3] EXPLICIT Extensions OPTIONAL }
//   AlgorithmIdentifier ::= SEQUENCE { algorithm ALGORITHM.&id({Algorithms}),
//                                      parameters ALGORITHM.&Type({Algorithms}{@algorithm}) OPTIONAL }
//   ALGORITHM ::= TYPE-IDENTIFIER
//   Algorithms ALGORITHM ::= { {NULL IDENTIFIED BY rsaEncryption} | {NULL IDENTIFIED BY
//     sha256WithRSAEncryption} | ... sha384, sha512 ... | {OBJECT IDENTIFIER IDENTIFIED BY
//     id-ecPublicKey}, ... }   -- any other algorithm: its parameters read generically
//   Name ::= RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
//   RelativeDistinguishedName ::= SET SIZE (1..MAX) OF AttributeTypeAndValue
//   AttributeTypeAndValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY }
//   Validity ::= SEQUENCE { notBefore Time, notAfter Time }
//   Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
//   SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING }
//   Extensions ::= SEQUENCE SIZE (1..MAX) OF Extension
//   Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE,
//                            extnValue OCTET STRING }
//
//   PrivateKeyInfo ::= SEQUENCE { version INTEGER, privateKeyAlgorithm AlgorithmIdentifier,
//     privateKey OCTET STRING, attributes [0] IMPLICIT SET OF Attribute OPTIONAL }
//   Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY }
//
//   RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
//   RSAPrivateKey ::= SEQUENCE { version INTEGER, modulus, publicExponent, privateExponent,
//     prime1, prime2, exponent1, exponent2, coefficient INTEGER }   -- two primes (version 0)
//
//   CertificateList ::= SEQUENCE { tbsCertList TBSCertList,
//                                  signatureAlgorithm AlgorithmIdentifier, signatureValue BIT STRING }
//   TBSCertList ::= SEQUENCE { version INTEGER OPTIONAL, signature AlgorithmIdentifier,
//     issuer Name, thisUpdate Time, nextUpdate Time OPTIONAL,
//     revokedCertificates SEQUENCE OF SEQUENCE { userCertificate INTEGER, revocationDate Time,
//                                                crlEntryExtensions Extensions OPTIONAL } OPTIONAL,
//     crlExtensions [0] EXPLICIT Extensions OPTIONAL }
//
// ANY is the library's generic CHOICE (a primitive element becomes generic contents, a
// constructed one a generic structure); Time and ANY stand untagged (kind atkUndef).
#pragma once

#include "vqASN1Base.h"
#include "vqASN1Types.h"
#include "vqASN1Types.Strings.h"

namespace vqx509 {

using namespace vq;

// The classes are declared before their tables because the tables refer to one another's ClassRec.
// Only the declaration of MetaData comes from here; its body stands further down, after the table
// it returns, so a new class needs both parts. #Name passes the class name as a string. The final
// semicolon is left to the place of use.
#define VQX509_STRUCT(Name, Base)                                  \
  class Name : public tASN1Class<Name, Base, #Name> {              \
   public:                                                         \
    static const tASN1ClassDefinition* MetaData(tASN1StructClass); \
  }

// The base class sets the shape: tASN1CustomChoice holds one of its alternatives,
// tASN1CustomInstance an open type whose alternative an identifier picks, tASN1CustomStruct a
// fixed row of components, and tASN1CustomOFStruct any number of elements that share one field
// definition.
VQX509_STRUCT(tTime, tASN1CustomChoice);
VQX509_STRUCT(tAlgorithmParameters, tASN1CustomInstance);
VQX509_STRUCT(tAttributeTypeAndValue, tASN1CustomStruct);
VQX509_STRUCT(tRelativeDistinguishedName, tASN1CustomOFStruct);
VQX509_STRUCT(tName, tASN1CustomOFStruct);
VQX509_STRUCT(tAlgorithmIdentifier, tASN1CustomStruct);
VQX509_STRUCT(tValidity, tASN1CustomStruct);
VQX509_STRUCT(tSubjectPublicKeyInfo, tASN1CustomStruct);
VQX509_STRUCT(tExtension, tASN1CustomStruct);
VQX509_STRUCT(tExtensions, tASN1CustomOFStruct);
VQX509_STRUCT(tTBSCertificate, tASN1CustomStruct);
VQX509_STRUCT(tCertificate, tASN1CustomStruct);
VQX509_STRUCT(tAttributeValues, tASN1CustomOFStruct);
VQX509_STRUCT(tAttribute, tASN1CustomStruct);
VQX509_STRUCT(tAttributes, tASN1CustomOFStruct);
VQX509_STRUCT(tPrivateKeyInfo, tASN1CustomStruct);
VQX509_STRUCT(tRSAPublicKey, tASN1CustomStruct);
VQX509_STRUCT(tRSAPrivateKey, tASN1CustomStruct);
VQX509_STRUCT(tRevokedCertificate, tASN1CustomStruct);
VQX509_STRUCT(tRevokedCertificates, tASN1CustomOFStruct);
VQX509_STRUCT(tTBSCertList, tASN1CustomStruct);
VQX509_STRUCT(tCertificateList, tASN1CustomStruct);
#undef VQX509_STRUCT

// Component indexes.
enum : int32_t { certTBS, certSignatureAlgorithm, certSignature };
// Each enumerator is the position of its entry in kTBSFields, so the two lists change together.
// Positions count declared components, not encoded elements: a certificate that leaves out its
// version still has the serial number at index 1.
enum : int32_t {
  tbsVersion, tbsSerial, tbsSignature, tbsIssuer, tbsValidity, tbsSubject, tbsSPKI, tbsIssuerUID, tbsSubjectUID,
  tbsExtensions
};
// Positions in kAlgFields. The identifier stands first because the parameters' type is looked up
// from it.
enum : int32_t { algAlgorithm, algParameters };
enum : int32_t { atvType, atvValue };
enum : int32_t { valNotBefore, valNotAfter };
// Positions in kTimeAlternatives, hence the choice index of a tTime: 0 for UTCTime, 1 for
// GeneralizedTime.
enum : int32_t { timeUTC, timeGeneralized };
// Known types of the algorithm table.
enum : int32_t { algRSA, algSHA256RSA, algSHA384RSA, algSHA512RSA, algECPublicKey, algOther };
enum : int32_t { spkiAlgorithm, spkiKey };
enum : int32_t { extID, extCritical, extValue };
// Positions in kP8Fields. The attributes are OPTIONAL and come last, so index 3 may name a
// component that is not present.
enum : int32_t { p8Version, p8Algorithm, p8Key, p8Attributes };
enum : int32_t { attrType, attrValues };
enum : int32_t { rsaN, rsaE };
// Positions in kRSAPrivateFields, 0 to 8. All nine entries are INTEGERs, so a wrong index still
// gives a number and raises no type error.
enum : int32_t { rsaVersion, rsaModulus, rsaPublicExponent, rsaPrivateExponent, rsaP, rsaQ, rsaDP, rsaDQ, rsaQInv };
enum : int32_t { clTBS, clSignatureAlgorithm, clSignature };
// Positions in kTBSCertListFields. The version, nextUpdate, the revoked list and the extensions
// are OPTIONAL, so check their presence before using the value at these indexes.
enum : int32_t { tclVersion, tclSignature, tclIssuer, tclThisUpdate, tclNextUpdate, tclRevoked, tclExtensions };
enum : int32_t { rcSerial, rcDate, rcExtensions };

// The outer tag of a SEQUENCE or SEQUENCE OF type, used as fTags in the class definitions below.
// Universal class, constructed, number 16 gives the identifier octet 0x30 (0x20 + 16).
inline constexpr tASN1TagDefinition kSequence[] = {{cASN1Universal, true, 16, atkDefault, u""}};
// The same for SET and SET OF: number 17 with the constructed bit gives 0x31.
inline constexpr tASN1TagDefinition kSet[] = {{cASN1Universal, true, 17, atkDefault, u""}};

// Components without a fixed tag.
inline constexpr tASN1FieldDefinition AnyField(std::u16string_view aName, tASN1OptSpec aOpt = aosStatic) {
  // cASN1NoTag with atkUndef says that the component adds no tag of its own. The element's tag is
  // matched by the generic CHOICE instead, which has an alternative for primitive and one for
  // constructed elements.
  return {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, aName}, .fOptSpec = aOpt,
          .fClass = &tASN1GenericChoice::ClassRec};
}
// A CHOICE has no tag of its own, so the component stays untagged and the tag read, 23 or 24,
// selects the alternative of tTime. With aosOptional, any other tag means that the time is absent.
inline constexpr tASN1FieldDefinition TimeField(std::u16string_view aName, tASN1OptSpec aOpt = aosStatic) {
  return {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, aName}, .fOptSpec = aOpt,
          .fClass = &tTime::ClassRec};
}
// Serves SEQUENCE and SEQUENCE OF alike, since both carry tag 16; aClass decides which it is. The
// element of a list has no identifier and passes an empty name.
inline constexpr tASN1FieldDefinition Seq(std::u16string_view aName, tASN1StructClass aClass,
                                          tASN1OptSpec aOpt = aosStatic) {
  return {.fTagDef = {cASN1Universal, true, 16, atkDefault, aName}, .fOptSpec = aOpt, .fClass = aClass};
}
// For universal types with primitive encoding, so the identifier octet equals aTag: 2 gives 0x02
// for INTEGER, 6 gives 0x06 for OBJECT IDENTIFIER. SET components and context tags don't fit this
// form and are spelled out where they occur.
inline constexpr tASN1FieldDefinition Prim(Cardinal aTag, std::u16string_view aName, tASN1StructClass aClass,
                                           tASN1OptSpec aOpt = aosStatic) {
  return {.fTagDef = {cASN1Universal, false, aTag, atkDefault, aName}, .fOptSpec = aOpt, .fClass = aClass};
}

// Time; X.509 writes GeneralizedTime in whole seconds.
inline constexpr tASN1FieldDefinition kTimeAlternatives[] = {
    Prim(23, u"utcTime", &tASN1UtcTime::ClassRec), Prim(24, u"generalTime", &tASN1X509GeneralizedTime::ClassRec)};
// No fTags here: an outer tag would wrap the time in an element that X.509 does not have.
inline constexpr tASN1ClassDefinition kTimeDef{.fMetaTypeName = u"PKIX1Explicit88.Time", .fFields = kTimeAlternatives};
inline const tASN1ClassDefinition* tTime::MetaData(tASN1StructClass) { return &kTimeDef; }

// The algorithm table: its known types are the open type's alternatives, in its order; the
// last entry, without an identifier, takes every other algorithm.
inline constexpr tASN1FieldDefinition kAlgorithmTypes[] = {
    Prim(5, u"rsaEncryption", &tASN1Null::ClassRec),
    Prim(5, u"sha256WithRSAEncryption", &tASN1Null::ClassRec),
    Prim(5, u"sha384WithRSAEncryption", &tASN1Null::ClassRec),
    Prim(5, u"sha512WithRSAEncryption", &tASN1Null::ClassRec),
    Prim(6, u"namedCurve", &tASN1ObjectIdentifier::ClassRec),
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"..."}, .fOptSpec = aosExtensionMarker},
};
// One definition serves both tAlgorithms and tAlgorithmParameters. Because they share it, a row
// number in the table is also the index of the open type's alternative.
inline constexpr tASN1ClassDefinition kAlgorithmsDef{.fMetaTypeName = u"PKIX1Explicit88.Algorithms",
                                                     .fFields = kAlgorithmTypes};
// Runs parallel to kAlgorithmTypes: entry i identifies type i. For example, 1.2.840.10045.2.1 is
// entry 4, and type 4 is the OBJECT IDENTIFIER of a named curve. A new algorithm goes into both
// arrays at the same position, before the closing marker entry, and into the enum of known types
// as well.
inline constexpr const char* kAlgorithmIds[] = {"1.2.840.113549.1.1.1",  "1.2.840.113549.1.1.11",
                                                "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13",
                                                "1.2.840.10045.2.1",     ""};

// Joins the two arrays into the table that AlgorithmIdentifier refers to: MetaData gives the types
// (&Type) and MetaId gives the identifier of each row (&Id).
class tAlgorithms : public tASN1InformationObjectClassT<tAlgorithms, tASN1TypeIdentifier, "tAlgorithms"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1InformationObjectClass) { return &kAlgorithmsDef; }
  // aIndex goes straight into the array, so it has to be a row of the table, 0 to 5.
  static ObjectIdentifier MetaId(tASN1InformationObjectClass, int32_t aIndex) { return kAlgorithmIds[aIndex]; }
};
// Returning the table's own definition keeps the open type's alternatives in step with the rows of
// tAlgorithms.
inline const tASN1ClassDefinition* tAlgorithmParameters::MetaData(tASN1StructClass) { return &kAlgorithmsDef; }

// Name
inline constexpr tASN1FieldDefinition kATVFields[] = {
    Prim(6, u"type", &tASN1ObjectIdentifier::ClassRec), AnyField(u"value")};
// The value is plain ANY and is not tied to the type identifier, so a directory string is read
// generically whatever attribute it belongs to.
inline constexpr tASN1ClassDefinition kATVDef{
    .fMetaTypeName = u"PKIX1Explicit88.AttributeTypeAndValue", .fTags = kSequence, .fFields = kATVFields};
inline const tASN1ClassDefinition* tAttributeTypeAndValue::MetaData(tASN1StructClass) { return &kATVDef; }

// A list type has a single field entry, which describes every element; the number of elements
// comes from the data.
inline constexpr tASN1FieldDefinition kRDNFields[] = {Seq(u"", &tAttributeTypeAndValue::ClassRec)};
// fRange with arkLength limits the number of elements, not a value: at least 1, and 2147483647
// stands for MAX. The outer tag is SET, which is why kNameFields has to announce these elements
// with tag 17.
inline constexpr tASN1ClassDefinition kRDNDef{.fMetaTypeName = u"PKIX1Explicit88.RelativeDistinguishedName",
                                              .fRange = {1, 2147483647, arkLength},
                                              .fTags = kSet,
                                              .fFields = kRDNFields};
inline const tASN1ClassDefinition* tRelativeDistinguishedName::MetaData(tASN1StructClass) { return &kRDNDef; }

// Written out because Seq would give tag 16, while a RelativeDistinguishedName is a SET. The
// element tag here and the fTags of kRDNDef have to agree.
inline constexpr tASN1FieldDefinition kNameFields[] = {
    {.fTagDef = {cASN1Universal, true, 17, atkDefault, u""}, .fClass = &tRelativeDistinguishedName::ClassRec}};
// No fRange, so a Name may have no elements at all. The empty Name is encoded as 30 00, which
// X.509 permits for a subject whose names stand in an extension.
inline constexpr tASN1ClassDefinition kNameDef{
    .fMetaTypeName = u"PKIX1Explicit88.RDNSequence", .fTags = kSequence, .fFields = kNameFields};
inline const tASN1ClassDefinition* tName::MetaData(tASN1StructClass) { return &kNameDef; }

// AlgorithmIdentifier
inline constexpr tASN1FieldDefinition kAlgFields[] = {
    {.fTagDef = {cASN1Universal, false, 6, atkDefault, u"algorithm"}, .fInformationObject = &tAlgorithms::ClassRec,
     .fInformationObjectField = u"&Id", .fClass = &tASN1ObjectIdentifier::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"parameters"}, .fOptSpec = aosOptional,
     .fInformationObject = &tAlgorithms::ClassRec, .fInformationObjectField = u"&Type",
     .fClass = &tAlgorithmParameters::ClassRec}};
// Both components name the same table, one through &Id and one through &Type, and that link lets
// the identifier choose the parameters' class. For 1.2.840.113549.1.1.11 the row is 1 and the
// parameters are NULL; for 1.2.840.10045.2.1 the row is 4 and they are an OBJECT IDENTIFIER. An
// identifier outside the table falls to the marker row.
inline constexpr tASN1ClassDefinition kAlgDef{
    .fMetaTypeName = u"PKIX1Explicit88.AlgorithmIdentifier", .fTags = kSequence, .fFields = kAlgFields};
inline const tASN1ClassDefinition* tAlgorithmIdentifier::MetaData(tASN1StructClass) { return &kAlgDef; }

// Validity
inline constexpr tASN1FieldDefinition kValidityFields[] = {TimeField(u"notBefore"), TimeField(u"notAfter")};
// The two times select their alternatives independently, so a certificate may start with a UTCTime
// and end with a GeneralizedTime, as happens when it expires in 2050 or later.
inline constexpr tASN1ClassDefinition kValidityDef{
    .fMetaTypeName = u"PKIX1Explicit88.Validity", .fTags = kSequence, .fFields = kValidityFields};
inline const tASN1ClassDefinition* tValidity::MetaData(tASN1StructClass) { return &kValidityDef; }

// SubjectPublicKeyInfo
inline constexpr tASN1FieldDefinition kSPKIFields[] = {
    Seq(u"algorithm", &tAlgorithmIdentifier::ClassRec), Prim(3, u"subjectPublicKey", &tASN1BitString::ClassRec)};
// The key stays an opaque BIT STRING at this level. For rsaEncryption its content is a DER
// encoding of its own, which is read in a second step as tRSAPublicKey.
inline constexpr tASN1ClassDefinition kSPKIDef{
    .fMetaTypeName = u"PKIX1Explicit88.SubjectPublicKeyInfo", .fTags = kSequence, .fFields = kSPKIFields};
inline const tASN1ClassDefinition* tSubjectPublicKeyInfo::MetaData(tASN1StructClass) { return &kSPKIDef; }

// Extensions
inline constexpr tASN1FieldDefinition kExtensionFields[] = {
    Prim(6, u"extnID", &tASN1ObjectIdentifier::ClassRec),
    {.fTagDef = {cASN1Universal, false, 1, atkDefault, u"critical"}, .fOptSpec = aosDefault,
     .fDefaultValue = u"false", .fClass = &tASN1Boolean::ClassRec},
    Prim(4, u"extnValue", &tASN1OctetString::ClassRec)};
// DER leaves out a component that equals its default, so a non-critical extension has only two
// elements. The text "false" is the default in value notation. extnValue holds the extension's own
// encoding as plain octets, which nothing here decodes.
inline constexpr tASN1ClassDefinition kExtensionDef{
    .fMetaTypeName = u"PKIX1Explicit88.Extension", .fTags = kSequence, .fFields = kExtensionFields};
inline const tASN1ClassDefinition* tExtension::MetaData(tASN1StructClass) { return &kExtensionDef; }

inline constexpr tASN1FieldDefinition kExtensionsFields[] = {Seq(u"", &tExtension::ClassRec)};
// At least one extension is required. A certificate without extensions leaves out the whole [3]
// component instead of holding an empty list.
inline constexpr tASN1ClassDefinition kExtensionsDef{.fMetaTypeName = u"PKIX1Explicit88.Extensions",
                                                     .fRange = {1, 2147483647, arkLength},
                                                     .fTags = kSequence,
                                                     .fFields = kExtensionsFields};
inline const tASN1ClassDefinition* tExtensions::MetaData(tASN1StructClass) { return &kExtensionsDef; }

// Certificate
inline constexpr tASN1FieldDefinition kTBSFields[] = {
    {.fTagDef = {cASN1Context, true, 0, atkExplicit, u"version"}, .fOptSpec = aosDefault, .fDefaultValue = u"0",
     .fClass = &tASN1SmallInteger::ClassRec},
    Prim(2, u"serialNumber", &tASN1LargeInteger::ClassRec),
    Seq(u"signature", &tAlgorithmIdentifier::ClassRec),
    Seq(u"issuer", &tName::ClassRec),
    Seq(u"validity", &tValidity::ClassRec),
    Seq(u"subject", &tName::ClassRec),
    Seq(u"subjectPublicKeyInfo", &tSubjectPublicKeyInfo::ClassRec),
    {.fTagDef = {cASN1Context, false, 1, atkImplicit, u"issuerUniqueID"}, .fOptSpec = aosOptional,
     .fClass = &tASN1BitString::ClassRec},
    {.fTagDef = {cASN1Context, false, 2, atkImplicit, u"subjectUniqueID"}, .fOptSpec = aosOptional,
     .fClass = &tASN1BitString::ClassRec},
    {.fTagDef = {cASN1Context, true, 3, atkExplicit, u"extensions"}, .fOptSpec = aosOptional,
     .fClass = &tExtensions::ClassRec},
};
// The signature, issuer, validity, subject and key all start with 0x30 and are told apart by order
// alone. The other tags are distinct: an EXPLICIT [0] or [3] wraps the inner element (version 2 is
// a0 03 02 01 02), while an IMPLICIT [1] or [2] replaces the BIT STRING tag with 0x81 or 0x82,
// hence the false constructed flag. A version of 0 is the default and is left out in DER.
inline constexpr tASN1ClassDefinition kTBSDef{
    .fMetaTypeName = u"PKIX1Explicit88.TBSCertificate", .fTags = kSequence, .fFields = kTBSFields};
inline const tASN1ClassDefinition* tTBSCertificate::MetaData(tASN1StructClass) { return &kTBSDef; }

inline constexpr tASN1FieldDefinition kCertFields[] = {
    Seq(u"tbsCertificate", &tTBSCertificate::ClassRec), Seq(u"signatureAlgorithm", &tAlgorithmIdentifier::ClassRec),
    Prim(3, u"signatureValue", &tASN1BitString::ClassRec)};
// The signature covers the encoded tbsCertificate, so that part has to be written back octet for
// octet if the signature is to stay valid.
inline constexpr tASN1ClassDefinition kCertDef{
    .fMetaTypeName = u"PKIX1Explicit88.Certificate", .fTags = kSequence, .fFields = kCertFields};
inline const tASN1ClassDefinition* tCertificate::MetaData(tASN1StructClass) { return &kCertDef; }

// PKCS #8
inline constexpr tASN1FieldDefinition kAttrValuesFields[] = {AnyField(u"")};
// Unlike the algorithm parameters, these elements have no information object, so the attribute's
// type does not select their class and they are read generically.
inline constexpr tASN1ClassDefinition kAttrValuesDef{
    .fMetaTypeName = u"PKCS-8.AttributeValues", .fTags = kSet, .fFields = kAttrValuesFields};
inline const tASN1ClassDefinition* tAttributeValues::MetaData(tASN1StructClass) { return &kAttrValuesDef; }

inline constexpr tASN1FieldDefinition kAttrFields[] = {
    Prim(6, u"type", &tASN1ObjectIdentifier::ClassRec),
    {.fTagDef = {cASN1Universal, true, 17, atkDefault, u"values"}, .fClass = &tAttributeValues::ClassRec}};
// The values component announces tag 17 because tAttributeValues is a SET OF; the entry and
// kAttrValuesDef change together.
inline constexpr tASN1ClassDefinition kAttrDef{
    .fMetaTypeName = u"PKCS-8.Attribute", .fTags = kSequence, .fFields = kAttrFields};
inline const tASN1ClassDefinition* tAttribute::MetaData(tASN1StructClass) { return &kAttrDef; }

inline constexpr tASN1FieldDefinition kAttributesFields[] = {Seq(u"", &tAttribute::ClassRec)};
// Standing alone this list has the SET tag 0x31. In PrivateKeyInfo the IMPLICIT [0] takes its
// place.
inline constexpr tASN1ClassDefinition kAttributesDef{
    .fMetaTypeName = u"PKCS-8.Attributes", .fTags = kSet, .fFields = kAttributesFields};
inline const tASN1ClassDefinition* tAttributes::MetaData(tASN1StructClass) { return &kAttributesDef; }

inline constexpr tASN1FieldDefinition kP8Fields[] = {
    Prim(2, u"version", &tASN1SmallInteger::ClassRec),
    Seq(u"privateKeyAlgorithm", &tAlgorithmIdentifier::ClassRec),
    Prim(4, u"privateKey", &tASN1OctetString::ClassRec),
    {.fTagDef = {cASN1Context, true, 0, atkImplicit, u"attributes"}, .fOptSpec = aosOptional,
     .fClass = &tAttributes::ClassRec},
};
// The attributes are IMPLICIT but still constructed, because a SET OF is: the octet is 0xa0 in
// place of 0x31, with the elements directly inside. The private key is an OCTET STRING whose
// content depends on the algorithm; for rsaEncryption it is an RSAPrivateKey encoding.
inline constexpr tASN1ClassDefinition kP8Def{
    .fMetaTypeName = u"PKCS-8.PrivateKeyInfo", .fTags = kSequence, .fFields = kP8Fields};
inline const tASN1ClassDefinition* tPrivateKeyInfo::MetaData(tASN1StructClass) { return &kP8Def; }

// RSA keys
inline constexpr tASN1FieldDefinition kRSAPublicFields[] = {
    Prim(2, u"modulus", &tASN1LargeInteger::ClassRec), Prim(2, u"publicExponent", &tASN1LargeInteger::ClassRec)};
// tASN1LargeInteger is used because the numbers exceed machine integers. INTEGER is signed, so a
// 2048-bit modulus with its top bit set takes 257 content octets, the first one 00.
inline constexpr tASN1ClassDefinition kRSAPublicDef{
    .fMetaTypeName = u"PKCS-1.RSAPublicKey", .fTags = kSequence, .fFields = kRSAPublicFields};
inline const tASN1ClassDefinition* tRSAPublicKey::MetaData(tASN1StructClass) { return &kRSAPublicDef; }

// Nothing but order distinguishes these INTEGERs. Two swapped rows would still load and save
// without an error while giving the wrong number under each name.
inline constexpr tASN1FieldDefinition kRSAPrivateFields[] = {
    Prim(2, u"version", &tASN1SmallInteger::ClassRec),
    Prim(2, u"modulus", &tASN1LargeInteger::ClassRec),
    Prim(2, u"publicExponent", &tASN1LargeInteger::ClassRec),
    Prim(2, u"privateExponent", &tASN1LargeInteger::ClassRec),
    Prim(2, u"prime1", &tASN1LargeInteger::ClassRec),
    Prim(2, u"prime2", &tASN1LargeInteger::ClassRec),
    Prim(2, u"exponent1", &tASN1LargeInteger::ClassRec),
    Prim(2, u"exponent2", &tASN1LargeInteger::ClassRec),
    Prim(2, u"coefficient", &tASN1LargeInteger::ClassRec),
};
inline constexpr tASN1ClassDefinition kRSAPrivateDef{
    .fMetaTypeName = u"PKCS-1.RSAPrivateKey", .fTags = kSequence, .fFields = kRSAPrivateFields};
inline const tASN1ClassDefinition* tRSAPrivateKey::MetaData(tASN1StructClass) { return &kRSAPrivateDef; }

// CRL
inline constexpr tASN1FieldDefinition kRevokedFields[] = {
    Prim(2, u"userCertificate", &tASN1LargeInteger::ClassRec), TimeField(u"revocationDate"),
    Seq(u"crlEntryExtensions", &tExtensions::ClassRec, aosOptional)};
// The serial number is a large INTEGER as in the certificate, so the two can be compared. The
// extensions follow the date and are recognised by tag 0x30.
inline constexpr tASN1ClassDefinition kRevokedDef{
    .fMetaTypeName = u"PKIX1Explicit88.RevokedCertificate", .fTags = kSequence, .fFields = kRevokedFields};
inline const tASN1ClassDefinition* tRevokedCertificate::MetaData(tASN1StructClass) { return &kRevokedDef; }

inline constexpr tASN1FieldDefinition kRevokedListFields[] = {Seq(u"", &tRevokedCertificate::ClassRec)};
// No fRange, so an empty list is accepted as well as an absent one; the two are encoded
// differently, as 30 00 and as nothing.
inline constexpr tASN1ClassDefinition kRevokedListDef{
    .fMetaTypeName = u"PKIX1Explicit88.RevokedCertificates", .fTags = kSequence, .fFields = kRevokedListFields};
inline const tASN1ClassDefinition* tRevokedCertificates::MetaData(tASN1StructClass) { return &kRevokedListDef; }

inline constexpr tASN1FieldDefinition kTBSCertListFields[] = {
    Prim(2, u"version", &tASN1SmallInteger::ClassRec, aosOptional),
    Seq(u"signature", &tAlgorithmIdentifier::ClassRec),
    Seq(u"issuer", &tName::ClassRec),
    TimeField(u"thisUpdate"),
    TimeField(u"nextUpdate", aosOptional),
    Seq(u"revokedCertificates", &tRevokedCertificates::ClassRec, aosOptional),
    {.fTagDef = {cASN1Context, true, 0, atkExplicit, u"crlExtensions"}, .fOptSpec = aosOptional,
     .fClass = &tExtensions::ClassRec},
};
// The version is OPTIONAL without a default, unlike the certificate's, so a version that is
// present is written whatever its value. The optional tail is sorted out by tags: 0x17 or 0x18 is
// nextUpdate, 0x30 the revoked list, 0xa0 the extensions. If nextUpdate is absent, the 0x30 that
// follows fits no alternative of tTime and goes to the list.
inline constexpr tASN1ClassDefinition kTBSCertListDef{
    .fMetaTypeName = u"PKIX1Explicit88.TBSCertList", .fTags = kSequence, .fFields = kTBSCertListFields};
inline const tASN1ClassDefinition* tTBSCertList::MetaData(tASN1StructClass) { return &kTBSCertListDef; }

inline constexpr tASN1FieldDefinition kCertListFields[] = {
    Seq(u"tbsCertList", &tTBSCertList::ClassRec), Seq(u"signatureAlgorithm", &tAlgorithmIdentifier::ClassRec),
    Prim(3, u"signatureValue", &tASN1BitString::ClassRec)};
// Built like Certificate, with the signed part first; here too the signature depends on the exact
// octets of tbsCertList.
inline constexpr tASN1ClassDefinition kCertListDef{
    .fMetaTypeName = u"PKIX1Explicit88.CertificateList", .fTags = kSequence, .fFields = kCertListFields};
inline const tASN1ClassDefinition* tCertificateList::MetaData(tASN1StructClass) { return &kCertListDef; }

}  // namespace vqx509
