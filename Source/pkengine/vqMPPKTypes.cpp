// The older provider registry, the public-key information hooks, the key-exchange
// settings, the external-key base and the private-key wrappers.
#include "vqMPPKTypes.h"

#include "vqRandom.h"

namespace vq {

namespace {

// Being noreturn, it lets the abstract methods below that have a result do without a return
// statement.
[[noreturn]] void Abstract() { throw EAbstractError("Abstract Error"); }

// The values index tState::Classes, and msCount has to stay last because it sizes that array.
enum tMPSlot : int { msIF, msEC, msFF, msArith, msCount };

struct tState {
  tVdMPArithClass Classes[msCount] = {};
  mppk::tGetPKIFunc PKIHook = nullptr, PKI2Hook = nullptr;
};

tState& State() {
  // Made on the first call, so a class or hook can be registered from another file's static
  // initialiser, whichever file is initialised first.
  static tState* s = new tState;  // read by the unload hooks: never destroyed
  return *s;
}

tMPSlot SlotOf(tVdMPArithClass aClass) noexcept {
  // iVdMPEC extends iVdMPDLArith, so it must be tested first: an elliptic-curve class that also
  // declares the base would otherwise be filed under msFF. A class that declares none of the three
  // ends in msArith, so no class is refused.
  if (ClassDeclares(aClass, iVdMPIF::IID)) return msIF;
  if (ClassDeclares(aClass, iVdMPEC::IID)) return msEC;
  if (ClassDeclares(aClass, iVdMPDLArith::IID)) return msFF;
  return msArith;
}

// A new provider of the slot's class as T; the reference is the caller's. An object that
// does not answer T is freed at once.
template <class T>
IPtr<T> CreateFrom(tMPSlot aSlot) {
  tVdMPArithClass cls = State().Classes[aSlot];
  if (!cls || !cls->CreateDefault) return nullptr;
  IPtr<iBasicMPArith> obj(static_cast<iBasicMPArith*>(cls->CreateDefault()));
  IPtr<T> r = Supports<T>(obj);
  // Seeding follows the interface check, so no random octets are drawn for an object about to be
  // dropped. Its outcome is not reported: a provider that cannot be seeded is returned all the
  // same.
  if (r) SeedMPArith(obj);
  return r;
}

// Copies a signature into the caller's window: its length, or -1 when it is empty or the
// window is too small.
Integer PlaceSignature(const TBytes& aSig, TBytes& aSign, Integer aSignOffset, Integer aSignCount) {
  const Integer n = aSig.Length();
  // The test n > aSignCount also rejects a negative count. The offset's sign is checked before the
  // cast to size_t, where a negative value would become huge. With a 128-octet array, offset 100
  // and a 40-octet signature, 140 exceeds 128 and nothing is written; the array is never resized.
  if (n == 0 || n > aSignCount || aSignOffset < 0 || size_t(aSignOffset) + size_t(n) > aSign.size()) return -1;
  std::memcpy(aSign.data() + aSignOffset, aSig.data(), size_t(n));
  return n;
}

bool WindowFits(const TBytes& aBuf, Integer aOffset, Integer aCount) noexcept {
  // For a 16-octet array, offset 10 with count 6 fits, offset 10 with count 7 does not, and offset
  // 16 with count 0 is accepted as an empty window.
  return aOffset >= 0 && aCount >= 0 && size_t(aOffset) + size_t(aCount) <= aBuf.size();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Registry

void RegisterMPArithClass(tVdMPArithClass aClass) {
  if (!aClass) return;
  State().Classes[SlotOf(aClass)] = aClass;
  RegisterInitialization(nullptr);
}

void UnregisterMPArithClass(tVdMPArithClass aClass) {
  if (!aClass) return;
  // A class that an earlier registration replaced does not come back; the slot is simply empty.
  State().Classes[SlotOf(aClass)] = nullptr;
  UnregisterInitialization(UnicodeString());
}

bool IsMPIFRegistered() noexcept { return State().Classes[msIF] != nullptr; }
bool IsMPECRegistered() noexcept { return State().Classes[msEC] != nullptr; }
bool IsMPFFRegistered() noexcept { return State().Classes[msFF] != nullptr; }
bool IsMPArithRegistered() noexcept { return State().Classes[msArith] != nullptr; }

IPtr<iVdMPIF> CreateMPIF() { return CreateFrom<iVdMPIF>(msIF); }
IPtr<iVdMPEC> CreateMPEC() { return CreateFrom<iVdMPEC>(msEC); }
IPtr<iVdMPFF> CreateMPFF() { return CreateFrom<iVdMPFF>(msFF); }
IPtr<iBasicMPArith> CreateMPArith() { return CreateFrom<iBasicMPArith>(msArith); }

void SeedMPArith(const IPtr<iBasicMPArith>& aProvider) {
  if (!aProvider || !IsRawRandomAssigned()) return;
  tVdAbstractMPArith* obj = aProvider->GetInstance();
  if (!obj) return;
  IPtr<iMPRawRandom> prng = obj->GetPRNG();
  if (!prng) return;  // a provider without a generator of its own has nothing to seed
  uint8_t seed[20];
  tWipeGuard wipe(seed, sizeof seed);
  // The length is in bits: 20 octets are 160 bits, so a change to the buffer size has to change
  // this number too.
  RawRandom(seed, 160);
  // The length goes along because random octets may include zeros, which would cut a terminated
  // string short.
  prng->SetSeed(IPtr<iSecretKey>(tSecretKey::CreateStr(reinterpret_cast<const char*>(seed), sizeof seed).get()));
}

// ---------------------------------------------------------------------------------------
// Hooks

namespace mppk {

void RegisterGetPKI(tGetPKIFunc aFunc) noexcept { State().PKIHook = aFunc; }
void RegisterGetPKI2(tGetPKIFunc aFunc) noexcept { State().PKI2Hook = aFunc; }
void UnregisterGetPKI() noexcept { State().PKIHook = nullptr; }
void UnregisterGetPKI2() noexcept { State().PKI2Hook = nullptr; }

OctetString GetPKI(const IPtr<IInterface>& aKey) {
  tGetPKIFunc f = State().PKIHook;
  return f ? f(aKey) : OctetString();
}

OctetString GetPKI2(const IPtr<IInterface>& aKey) {
  tGetPKIFunc f = State().PKI2Hook;
  return f ? f(aKey) : OctetString();
}

// ---------------------------------------------------------------------------------------
// tExternalIFPrivateKey: neutral answers throughout.

bool tExternalIFPrivateKey::IFPrivateKeyOperation(const MPI&, MPI&) { return false; }
// Here and in the next two methods the output arguments stay as the caller left them; false alone
// tells that nothing was done.
bool tExternalIFPrivateKey::SignMsg(const TBytes&, Integer, Integer, tHashAlgorithm, tHashAlgorithm, tSignEncoding,
                                    TBytes&, Integer&) {
  return false;
}
bool tExternalIFPrivateKey::SignDigest(const TBytes&, Integer, Integer, tHashAlgorithm, tHashAlgorithm,
                                       tSignEncoding, bool, TBytes&, Integer&) {
  return false;
}
bool tExternalIFPrivateKey::IFESDecryption(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer,
                                           tHashAlgorithm, tHashAlgorithm, tEncryptEncoding, TBytes&, bool&) {
  return false;
}
bool tExternalIFPrivateKey::Validate(const IPtr<iIFPublicKey>&) { return false; }
bool tExternalIFPrivateKey::ImportKey(const void*, Integer) { return false; }

}  // namespace mppk

// ---------------------------------------------------------------------------------------
// tVdKeyExchange

const tMappedObjectClassRec tVdKeyExchange::ClassRec = {
    .ClassName = "tVdKeyExchange", .Parent = &tObjectMapping::ClassRec, .Create = &tVdKeyExchange::Create};

tMappedObject* tVdKeyExchange::Create() { return New<tVdKeyExchange>(); }

namespace mppk {

// ---------------------------------------------------------------------------------------
// tAbstractMPPrivateKey

tAbstractMPPrivateKey::tAbstractMPPrivateKey(const IPtr<iMPPublicKey>& aPublicKey) : fPublicKey(aPublicKey) {
  if (aPublicKey) fAlgorithm = aPublicKey->GetAlgorithm();
}

void tAbstractMPPrivateKey::SetData(const IPtr<IInterface>& aData) {
  IPtr<iMPPublicKey> p = Supports<iMPPublicKey>(aData);
  // The result of Supports is null for a foreign object, so aData is tested as well to let null
  // through, which clears the public key. A foreign object raises before fPublicKey is touched,
  // and the old key stays.
  if (aData && !p) throw EIntfCastError("Interface not supported");
  fPublicKey = p;
}

// These six raise unless a derived class overrides them; both wrappers below override them all.
Integer tAbstractMPPrivateKey::GetSignatureLength() { Abstract(); }
IPtr<iMPPrivateKey> tAbstractMPPrivateKey::Clone() { Abstract(); }
bool tAbstractMPPrivateKey::GetTLS() { Abstract(); }
void tAbstractMPPrivateKey::SetTLS(bool) { Abstract(); }
Integer tAbstractMPPrivateKey::SignBuf(const TBytes&, Integer, Integer, TBytes&, Integer, Integer) { Abstract(); }
Integer tAbstractMPPrivateKey::SignDig(const TBytes&, Integer, Integer, TBytes&, Integer, Integer, tHashAlgorithm) {
  Abstract();
}

// ---------------------------------------------------------------------------------------
// tMPPrivateKeyIF

tMPPrivateKeyIF::tMPPrivateKeyIF(const IPtr<iIFPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey)
    : tAbstractMPPrivateKey(aPublicKey), fKey(aKey) {
  // The base class does not know fKey, so the same object is also kept as a plain interface for
  // GetPKI and GetPKI2 to hand to the hooks.
  fKeyUnk = IPtr<IInterface>(aKey.get());
  // The settings are read once, so later changes to the public key do not reach this wrapper. If
  // it does not answer the older interface, the field defaults stay in force.
  if (IPtr<iSignPublicKeyIF> s = Supports<iSignPublicKeyIF>(aPublicKey)) {
    fSignEncoding = s->GetSignEncoding();
    fHashAlgorithm = s->GetSignatureDigestAlg();
    fMGFHashAlgorithm = s->GetMGFHashAlg();
    fEncryptEncoding = s->GetEncryptEncoding();
  }
}

IPtr<iMPPrivateKey> tMPPrivateKeyIF::Create(const IPtr<iIFPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey) {
  return IPtr<iMPPrivateKey>(New<tMPPrivateKeyIF>(aKey, aPublicKey));
}

// TLS is a one-way switch: once set, the encoding stays.
void tMPPrivateKeyIF::SetTLS(bool aValue) {
  // The earlier encoding is not kept anywhere, so false has nothing to return to.
  if (aValue) fSignEncoding = seEMSA_TLS;
}

Integer tMPPrivateKeyIF::GetSignatureLength() {
  if (!fKey || !fKey->GetN()) return 0;
  // Rounds up to whole octets: an MSB of 1024 gives 1031 / 8 = 128, and 1025 gives 1032 / 8 = 129.
  return (fKey->GetN()->MSB() + 7) / 8;
}

Integer tMPPrivateKeyIF::SignBuf(const TBytes& aMsg, Integer aOffset, Integer aCount, TBytes& aSign,
                                 Integer aSignOffset, Integer aSignCount) {
  if (!fKey || !WindowFits(aMsg, aOffset, aCount)) return -1;
  IPtr<iVdMPIF> pool = fKey->GetPool();
  if (!pool) return -1;
  TBytes sig;
  // The call returns no status. A failure that does not raise shows only as an empty sig, which
  // PlaceSignature turns into -1.
  pool->SSASignatureGenerationMsg(fKey, aMsg, aOffset, aCount, fHashAlgorithm, fMGFHashAlgorithm, fSignEncoding, sig);
  return PlaceSignature(sig, aSign, aSignOffset, aSignCount);
}

Integer tMPPrivateKeyIF::SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                                 Integer aSignOffset, Integer aSignCount, tHashAlgorithm aHashAlgorithm) {
  if (!fKey || !WindowFits(aDigest, aOffset, aCount)) return -1;
  IPtr<iVdMPIF> pool = fKey->GetPool();
  if (!pool) return -1;
  // An explicit hash holds for this call only; fHashAlgorithm is not changed.
  const tHashAlgorithm ha = aHashAlgorithm == haDefault ? fHashAlgorithm : aHashAlgorithm;
  TBytes sig;
  pool->SSASignatureGeneration(fKey, aDigest, aOffset, aCount, ha, fMGFHashAlgorithm, fSignEncoding, false, sig);
  return PlaceSignature(sig, aSign, aSignOffset, aSignCount);
}

// Decrypts into a local array and copies only when the length is exactly aKeyCount. With aKeyCount
// 48, a 47-octet result gives false and leaves aKey unchanged, the same answer as for a failed
// decryption.
bool tMPPrivateKeyIF::DecryptKeyTransport(const TBytes& aEMsg, Integer aEOffset, Integer aECount, const TBytes& aKey,
                                          Integer aKeyOffset, Integer aKeyCount) {
  if (!fKey || !WindowFits(aEMsg, aEOffset, aECount) || !WindowFits(aKey, aKeyOffset, aKeyCount)) return false;
  IPtr<iVdMPIF> pool = fKey->GetPool();
  if (!pool) return false;
  TBytes msg;
  // Clears the decrypted key on each way out, an exception included. The guard is declared after
  // msg and so is destroyed before it, while the array still exists.
  struct tWipeBytes {
    TBytes& B;
    ~tWipeBytes() { ProtectClear(B); }
  } wipe{msg};
  const bool ok = pool->Decryption(fKey, aEMsg, aEOffset, aECount, TBytes(), 0, 0, fHashAlgorithm, fMGFHashAlgorithm,
                                   fEncryptEncoding, msg);
  if (!ok || msg.Length() != aKeyCount) return false;
  // The count test keeps memcpy from being handed the pointers of empty arrays, which may be null.
  if (aKeyCount) std::memcpy(aKey.data() + aKeyOffset, msg.data(), size_t(aKeyCount));
  return true;
}

IPtr<iMPPrivateKey> tMPPrivateKeyIF::Clone() {
  if (!fKey) return nullptr;
  IPtr<iVdMPIF> pool = fKey->GetPool();
  if (!pool) return nullptr;
  IPtr<iIFPrivateKey> k = pool->NewPrivateKeyFrom(fKey);
  if (!k) return nullptr;
  IPtr<tMPPrivateKeyIF> r(New<tMPPrivateKeyIF>(k, fPublicKey));
  // The constructor has just taken its settings from the public key, so they are overwritten with
  // those in force here, which SetTLS or SetSignatureDigestAlg may have changed.
  r->fHashAlgorithm = fHashAlgorithm;
  r->fMGFHashAlgorithm = fMGFHashAlgorithm;
  r->fSignEncoding = fSignEncoding;
  r->fEncryptEncoding = fEncryptEncoding;
  return IPtr<iMPPrivateKey>(r.get());
}

// ---------------------------------------------------------------------------------------
// tMPPrivateKeyDL

tMPPrivateKeyDL::tMPPrivateKeyDL(const IPtr<iDLPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey)
    : tAbstractMPPrivateKey(aPublicKey), fKey(aKey) {
  if (IPtr<iSignPublicKeyDL> s = Supports<iSignPublicKeyDL>(aPublicKey)) {
    fDEREncode = s->GetDEREncode();
    fHashAlgorithm = s->GetSignatureDigestAlg();
  }
}

IPtr<iMPKAPrivateKey> tMPPrivateKeyDL::Create(const IPtr<iDLPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey) {
  return IPtr<iMPKAPrivateKey>(New<tMPPrivateKeyDL>(aKey, aPublicKey));
}

IPtr<iDiscreteLogField> tMPPrivateKeyDL::GetSystemParams() { return fKey ? fKey->GetParams() : nullptr; }

Integer tMPPrivateKeyDL::GetSignatureLength() {
  IPtr<iDiscreteLogField> params = GetSystemParams();
  DSI q = params ? params->GetQ() : nullptr;
  if (!q) return 0;
  if (fDEREncode) return static_cast<Integer>(MSBToDSASignSize(q));
  // Without DER the signature is two numbers of equal width, each rounded up to octets before the
  // doubling: a 521-bit q gives 2 * 66 = 132, whereas rounding 1042 bits at once would give 131.
  return 2 * static_cast<Integer>((q->MSB() + 7) / 8);
}

// The provider signs the newer declaration of the same key object.
Integer tMPPrivateKeyDL::SignBuf(const TBytes& aMsg, Integer aOffset, Integer aCount, TBytes& aSign,
                                 Integer aSignOffset, Integer aSignCount) {
  // A key that does not answer the newer interface leaves pool null and ends in -1 below.
  IPtr<vq::iDLPrivateKey> k = Supports<vq::iDLPrivateKey>(fKey);
  IPtr<iDSIDLArith> pool = k ? k->GetPool() : nullptr;
  if (!pool || !WindowFits(aMsg, aOffset, aCount)) return -1;
  return pool->SSASignatureGeneration(k, aMsg, aOffset, aCount, fHashAlgorithm, fDEREncode, aSign, aSignOffset,
                                      aSignCount);
}

Integer tMPPrivateKeyDL::SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                                 Integer aSignOffset, Integer aSignCount, tHashAlgorithm aHashAlgorithm) {
  IPtr<vq::iDLPrivateKey> k = Supports<vq::iDLPrivateKey>(fKey);
  IPtr<iDSIDLArith> pool = k ? k->GetPool() : nullptr;
  if (!pool || !WindowFits(aDigest, aOffset, aCount)) return -1;
  const tHashAlgorithm ha = aHashAlgorithm == haDefault ? fHashAlgorithm : aHashAlgorithm;
  // The false is aNullMsg and selects the digest form of the call. Without it the arguments would
  // match the form used in SignBuf, and the digest would be signed as a message.
  return pool->SSASignatureGeneration(k, aDigest, aOffset, aCount, ha, false, fDEREncode, aSign, aSignOffset,
                                      aSignCount);
}

bool tMPPrivateKeyDL::DecryptKeyAgreement(const IPtr<iDLPublicKey>& aPubl, TBytes& aKey, Integer aKeyOffset,
                                          Integer aKeyCount) {
  IPtr<vq::iDLPrivateKey> k = Supports<vq::iDLPrivateKey>(fKey);
  IPtr<iDSIDLArith> pool = k ? k->GetPool() : nullptr;
  if (!pool || !aPubl || !WindowFits(aKey, aKeyOffset, aKeyCount)) return false;
  IPtr<iSecretKey> secret;
  // The getters are called instead of reading fCoFactor and fKDF because TLS overrides both: with
  // fTLS set they give true and kdNone.
  if (!pool->KeyAgreementScheme_DH1(k, aPubl->GetW(), fP, GetCoFactor(), fKAHashAlgorithm, GetKDF(), aKeyCount,
                                    secret, nullptr, nullptr))
    return false;
  // The secret's length is compared with the window before the copy: for aKeyCount 32, a 20-octet
  // secret gives false and aKey stays as it was.
  if (!secret || secret->GetKeyLen() != aKeyCount) return false;
  if (aKeyCount) std::memcpy(aKey.data() + aKeyOffset, secret->GetKey(), size_t(aKeyCount));
  return true;
}

bool tMPPrivateKeyDL::DLPublicKey(IPtr<iDLPublicKey>& aPubl) {
  if (!fKey) return false;
  fKey->PublicKey(aPubl);
  return true;
}

// A copy of the key with every setting of this wrapper, the agreement settings included.
IPtr<iMPPrivateKey> tMPPrivateKeyDL::Clone() {
  IPtr<vq::iDLPrivateKey> k = Supports<vq::iDLPrivateKey>(fKey);
  IPtr<iDSIDLArith> pool = k ? k->GetPool() : nullptr;
  if (!pool) return nullptr;
  IPtr<vq::iDLPrivateKey> n = pool->NewPrivateKey(k->GetParams());
  // The provider makes a newer key but the wrapper stores the older view, so the new object has to
  // answer both.
  IPtr<iDLPrivateKey> older = Supports<iDLPrivateKey>(n);
  if (!older) return nullptr;
  DSI s = k->GetS();
  older->SetS(s);
  older->SetSignScheme(k->GetSignScheme());
  IPtr<tMPPrivateKeyDL> r(New<tMPPrivateKeyDL>(older, fPublicKey));
  r->fHashAlgorithm = fHashAlgorithm;
  r->fTLS = fTLS;
  // The fields are copied, not the getters' answers: under TLS GetKDF() gives kdNone, and storing
  // that would lose the real choice for a clone whose TLS is later switched off.
  r->fKDF = fKDF;
  r->fCoFactor = fCoFactor;
  r->fDEREncode = fDEREncode;
  r->fKAHashAlgorithm = fKAHashAlgorithm;
  r->fP = fP;
  // iMPPrivateKey is inherited along two paths, but virtually, so there is one such part and the
  // cast is unambiguous.
  return IPtr<iMPPrivateKey>(static_cast<iMPPrivateKey*>(r.get()));
}

}  // namespace mppk

}  // namespace vq
