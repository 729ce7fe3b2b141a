// Algorithm registries and deferred initialization (part of vqSecUtils.h).
#pragma once

#include <span>

#include "rtl.h"

namespace VQ_API vq {

enum tCipherAlg : uint8_t {
  caUnknown, caRijndael, caDES, caTwoFish, caARC4, caBlowFish, caARC2, caHelix, caSEED, caCamellia, caSHACAL2
};
enum tCipherMode : uint8_t {
  cmNone, cmECB, cmCFB, cmCBC, cmOFB, cmPCFB, cmPipedPCFB, cmABC, cmCTR, cmKeyWrap, cmCCM, cmEAX, cmSSH, cmSSHCTR, cmGCM
};
enum tBlockPaddingMode : uint8_t {
  bpmNone, bpmZeroes, bpm10s, bpmOMAC, bpmXCBCMAC, bpmVeldII, bpmPKCS5, bpmSSL3, bpmCTS, bpmCCM, bpmEAX, bpmSSH, bpmGCM
};
enum tHashAlgorithm : uint8_t {
  haSHA1, haMD5, haRipeMD160, haSHA256, haSHA384, haSHA512, haMD2, haSHA224, haWhirlpool, haHAS160,
  haSHA3_224, haSHA3_256, haSHA3_384, haSHA3_512, haNull, haDefault
};

inline constexpr int kCipherAlgCount = caSHACAL2 + 1;
inline constexpr int kCipherModeCount = cmGCM + 1;
inline constexpr int kPaddingModeCount = bpmGCM + 1;
inline constexpr int kHashAlgorithmCount = haDefault + 1;

// Member names, as messages show them ("caARC4"); an ordinal outside the type gives its number.
std::string GetEnumName(tCipherAlg aValue);
std::string GetEnumName(tCipherMode aValue);
std::string GetEnumName(tBlockPaddingMode aValue);
std::string GetEnumName(tHashAlgorithm aValue);

// Set over a small enumeration.
template <class E>
class tEnumSet {
 public:
  constexpr tEnumSet() noexcept = default;
  constexpr tEnumSet(std::initializer_list<E> aItems) noexcept {
    for (E e : aItems) Include(e);
  }
  constexpr bool Contains(E e) const noexcept { return (fBits >> static_cast<unsigned>(e)) & 1u; }
  constexpr void Include(E e) noexcept { fBits |= uint64_t{1} << static_cast<unsigned>(e); }
  constexpr void Exclude(E e) noexcept { fBits &= ~(uint64_t{1} << static_cast<unsigned>(e)); }
  constexpr bool Empty() const noexcept { return fBits == 0; }
  constexpr bool operator==(const tEnumSet&) const noexcept = default;

 private:
  uint64_t fBits = 0;
};
using tHashAlgorithms = tEnumSet<tHashAlgorithm>;

// ---------------------------------------------------------------------------------------
// Class references: one immutable record per class holding its class functions.

class tHash;
class tCipher;
class tBlockPadding;
struct iBlockEncryptor;

// Every record starts with its class name and the record of the class it derives from
// (nullptr at the root). Whether aClass is aBase or one of its heirs:
template <class R>
constexpr bool InheritsFrom(const R* aClass, const R* aBase) noexcept {
  for (; aClass; aClass = aClass->Parent)
    if (aClass == aBase) return true;
  return false;
}

struct tHashClassRec {
  const char* ClassName;
  const tHashClassRec* Parent;
  tHashAlgorithm Algorithm;
  int32_t DigestSize;
  int32_t Rate;                          // block size B
  std::span<const uint8_t> DERPrefix;    // the PKCS #1 DigestInfo prefix, empty when none
  ObjectIdentifier (*OIDFn)();           // nullptr: HashAlgorithmToOID(Algorithm)
  tHash* (*CreateUnkeyed)(bool aRefCounted);
};
using tHashClass = const tHashClassRec*;

struct tCipherClassRec {
  const char* ClassName;
  const tCipherClassRec* Parent;
  tCipherAlg Algorithm;
  tCipherMode Mode;
  const char16_t* AlgorithmName;
  int32_t BlockSize;
  int32_t IVLength;
  int32_t MinKeySize;                    // bytes; negative in the base class
  int32_t MaxKeySize;
  ObjectIdentifier (*OID)(int32_t aKeySize);         // nullptr: no identifier
  ObjectIdentifier (*KeyedIVOID)(int32_t aKeySize);  // nullptr: no identifier
  tCipher* (*CreateUnkeyed)(bool aRefCounted);
  // Blocks that make up the vector of a block cipher (IVLength = BlockSize x this).
  int32_t BlockVectorSize = 0;
  // sizeof the C++ class: the range the object locks against paging.
  size_t InstanceSize = 0;
};
using tCipherClass = const tCipherClassRec*;

struct tBlockPaddingClassRec {
  const char* ClassName;
  const tBlockPaddingClassRec* Parent;
  tBlockPaddingMode Mode;
  const char16_t* ModeName;
  bool (*SupportsCipherMode)(tCipherMode aMode);
  tBlockPadding* (*Create)(const IPtr<iBlockEncryptor>& aBlockEncryptor);
};
using tBlockPaddingClass = const tBlockPaddingClassRec*;

// The class functions the registries read, with the base class's answers for missing ones.
ObjectIdentifier CipherClassOID(tCipherClass aClass, int32_t aKeySize);
ObjectIdentifier CipherClassKeyedIVOID(tCipherClass aClass, int32_t aKeySize);
ObjectIdentifier HashClassOID(tHashClass aClass);

// ---------------------------------------------------------------------------------------

VQ_EXCEPTION_CLASS(eClassRegistration, Exception);

struct iInitialization : virtual IInterface {
  VQ_IID(iInitialization, "{1A1077A8-73A1-4C18-856C-3170D117EBE2}");
  virtual bool CanInit() = 0;
  virtual UnicodeString GetIdentifier() = 0;
  virtual void Init() = 0;
};

struct iFinalization : virtual IInterface {
  VQ_IID(iFinalization, "{7D708E0B-9FD9-4315-876D-12241E6AEE71}");
  virtual bool CanFini() = 0;
  virtual void Fini() = 0;
};

// Supplies classes that a required lookup finds missing. Implemented by applications.
struct iProvider : virtual IInterface {
  VQ_IID(iProvider, "{F988A37F-EFCA-4C78-88DD-89C1A821A667}");
  // True: a class was registered and the table is to be read again.
  virtual bool LoadCipherClass(tCipherAlg aAlgorithm, tCipherMode aMode) = 0;
  virtual bool LoadHashClass(tHashAlgorithm aAlgorithm) = 0;
  virtual bool LoadPaddingClass(tBlockPaddingMode aMode) = 0;
  // Never called by the library; a provider may use it to register everything at once.
  virtual bool LoadAllClasses() { return false; }
};

void RegisterCipherClass(tCipherClass aClass);
void RegisterCipherClasses(std::initializer_list<tCipherClass> aClasses);
void UnregisterCipherClass(tCipherClass aClass);
tCipherClass FindCipherClass(tCipherAlg aAlgorithm, tCipherMode aMode) noexcept;
tCipherClass FindCipherClass(const UnicodeString& aAlgorithmName, tCipherMode aMode) noexcept;
tCipherClass FindCipherClass(const ObjectIdentifier& aOID, int32_t& aKeySize, bool& aKeyedIV);
tCipherClass MustFindCipherClass(tCipherAlg aAlgorithm, tCipherMode aMode);
// The cipher classes in registration order.
std::vector<tCipherClass> CipherClasses();

void RegisterPaddingClass(tBlockPaddingClass aClass);
void RegisterPaddingClasses(std::initializer_list<tBlockPaddingClass> aClasses);
void UnregisterPaddingClass(tBlockPaddingClass aClass);
tBlockPaddingClass FindPaddingClass(tBlockPaddingMode aMode) noexcept;
tBlockPaddingClass FindPaddingClass(const UnicodeString& aModeName) noexcept;
tBlockPaddingClass MustFindPaddingClass(tBlockPaddingMode aMode);
std::vector<tBlockPaddingClass> PaddingClasses();

void RegisterHashClass(tHashClass aClass);
void RegisterHashClasses(std::initializer_list<tHashClass> aClasses);
void UnregisterHashClass(tHashClass aClass);
tHashClass FindHashClass(tHashAlgorithm aAlgorithm) noexcept;
tHashClass FindHashClass(const ObjectIdentifier& aOID) noexcept;
tHashClass MustFindHashClass(tHashAlgorithm aAlgorithm);
std::vector<tHashClass> HashClasses();

ObjectIdentifier HashAlgorithmToOID(tHashAlgorithm aAlgorithm);
bool OIDToHashAlgorithm(const ObjectIdentifier& aOID, tHashAlgorithm& aAlgorithm) noexcept;

class tAnsiStringTree;
void GetSMIMECapabilities(TStrings& aList);
void GetSMIMECapabilities(tAnsiStringTree& aTree);

// Whether the module that holds the library carries the "VQPROVIDER" marker; computed once.
bool InstanceHasProvider();

void RegisterProvider(const IPtr<iProvider>& aProvider);
IPtr<iProvider> Provider();

IPtr<iInitialization> RegisterInitialization(const IPtr<iInitialization>& aInit);
void UnregisterInitialization(const UnicodeString& aIdentifier);

// Module start-up and shut-down (the library's start-up table calls them).
void vqSecUtils_Initialize();
void vqSecUtils_Finalize();

}  // namespace vq
